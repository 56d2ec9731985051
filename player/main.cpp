// The platform's entry: the start routine is the whole life of the process.
#include "player/startup.h"

int main(int argc, char **argv) {
    return qv::RunPlayer(argc, argv);
}
