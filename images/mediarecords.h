// The media records that the lower folders use: anims (images/animrecord.h) and videos. The video library
// owns the video list and fills it; the display routine, the layers and the sound library look videos up
// here.
#pragma once
#include <atomic>
#include <cstdint>

#include "graphics/bitmap.h"
#include "images/animrecord.h"
#include "kernel/objects.h"

namespace qv {

struct videohandleinfo;
struct displayarrayinfo;
struct qvos_mutex;
struct vmstateinfo;

constexpr int32_t OBJECTTYPE_VIDEO = 50;

// Script-side states of a video.
enum : int32_t {
    VIDEOSTATE_STOPPED = 0,
    VIDEOSTATE_PLAYING = 1,
    VIDEOSTATE_PAUSED = 2,
    VIDEOSTATE_SUSPENDED = 3,  // its display's window is closed
    VIDEOSTATE_FINISHED = 4,
};

struct videoinfo {
    objectheaderinfo header;
    videoinfo *next;
    videohandleinfo *player;
    bitmapinfo *adapterframe;  // the latest frame kept for the display adapter's sprite entry
    int32_t x, y;              // script position
    int32_t displayx, displayy;
    int32_t sourcewidth, sourceheight;
    int32_t width, height;  // script size; a layer of the video shows it at this size
    int32_t displaywidth, displayheight;
    int32_t smooth;
    int32_t duration;  // ms, also the seek range
    // Written by the refresh thread when the video ends while the script thread reads it.
    std::atomic<int32_t> state;
    int32_t savedstate;
    displayarrayinfo *display;  // NULL while stopped
    int32_t volume;             // 0..64
    int32_t seekable;
    int32_t uselayer;
    int32_t closed;  // freed by the script while layers still show it
    int32_t lockcount;
    char filename[1024];
    char adapter[256];
    const void *loader;
    void *spriteentry;
    int32_t scaledx, scaledy, scaledwidth, scaledheight;
    char tempfile[1024];
};

extern videoinfo *VideoList;
// Guards appending to and unlinking from VideoList (the refresh threads walk it).
extern qvos_mutex *VideoListLock;

enum : int32_t {
    FINDVIDEO_MODIFY = 1,  // the caller changes the video: a locked one is refused
    FINDVIDEO_CLOSED = 2,  // closed videos that layers keep are found too
    FINDVIDEO_NOCOPY = 4,  // with FINDVIDEO_MODIFY: the layers that show the video keep it
};
// 0, ERR_FINDARRAY for an automatic id, ERR_FINDVIDEO with the number, ERR_LOCKEDOBJ, or the error of the
// copy that FINDVIDEO_MODIFY gives the layers that show the video (they then show a closed copy).
int32_t FindVideo(const qvidinfo *id, videoinfo **video, int32_t flags);
// The video library's copy for the layers (NULL: layers keep the video itself).
using videocopyfunc = int32_t (*)(vmstateinfo *vm, void *video, qvidinfo *newid);
void SetVideoLayerCopier(videocopyfunc copy);

}  // namespace qv
