// Copying, moving and deleting files and directory trees for the dos library. OS directories are walked
// through directory descriptors (openat, fstatat, unlinkat), never by changing the current directory.
// Deleting and moving never follow a symbolic link: the link itself goes. Copying follows links, guarded
// against loops by the (device, inode) of every directory on the way down.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

namespace qv {

struct dirstreaminfo;
struct examineinfo;
struct streaminfo;

// Room for the full names that a walk builds; a longer one ends the walk with ERR_NAMETOOLONG.
constexpr size_t TREEPATH_SIZE = 2048;

// What a walk asks or tells the script.
enum class treemessage {
    overwrite,        // a destination file exists
    unprotectcopy,    // the existing destination file is write-protected
    copystatus,       // a block was written
    unprotectdelete,  // the entry to delete is write-protected
    deletestatus,     // an entry is about to be deleted
};

struct treemessageinfo {
    treemessage kind;
    const char *source;       // overwrite, copystatus
    const char *destination;  // overwrite, unprotectcopy, copystatus
    const char *file;         // unprotectdelete, deletestatus
    int64_t copied;           // copystatus
    int64_t filesize;         // copystatus; -1 when unknown
};

struct treejobinfo {
    // Hands a message to the script: 0 with *answer (a question answered with no number gives 0), or the
    // error that ends the command, ERR_USERABORT for a stop. NULL: the command has no callback.
    int (*send)(treejobinfo *job, const treemessageinfo *message, double *answer);
    void *context;
    const char *patterns;  // ';'-separated wildcard list; NULL for none
    int dirpatterns;       // non-zero: directories whose names do not match are not entered
    int move;              // sources go once copied; links are moved as links
};

// The (device, inode) of each directory on the way down a copy, innermost first.
struct treeguardinfo {
    dev_t device;
    ino_t inode;
    const treeguardinfo *outer;
};

// A file to copy.
struct copysourceinfo {
    streaminfo *stream;       // already open, or NULL: opened by path through the file adapters
    const char *path;         // full name in the runtime's encoding
    const examineinfo *info;  // attributes given to the copy; NULL when unknown
    int dirfd;                // for a move: the entry name of dirfd is deleted once copied; -1 for none
    const char *name;
};

// The last part of a path, after its last '/' or '\'.
const char *TreeFilePart(const char *path);
// Appends '/' (unless path ends in one) and part; the old length, or -1 when it does not fit.
long JoinTreePath(char *path, const char *part);
// A file-system name as the runtime shows it (ISO-8859-1 outside UTF-8 mode) into out (size bytes).
void ShowTreeName(const char *raw, char *out, size_t size);

// Copies source into the directory destfd (full name destpath, a buffer of TREEPATH_SIZE) as destraw
// (file-system form; destshown as the runtime shows it). The bytes go to a new temporary file beside it,
// renamed into place once complete: a failed or stopped copy leaves no partial file and the file that was
// there before. 0 also for a file skipped by the patterns or an answer.
int CopyOneFile(treejobinfo *job, const copysourceinfo *source, int destfd, char *destpath,
                const char *destraw, const char *destshown);
// Copies the contents of the open directory srcfd (full name srcpath) into the open directory destfd,
// then gives destfd the attributes in srcst. guard holds srcfd's directory and those above it.
int CopyDirectory(treejobinfo *job, const treeguardinfo *guard, int srcfd, char *srcpath,
                  const struct stat *srcst, int destfd, char *destpath);
// The same for a directory that a directory adapter lists; srcpath joins its entries.
int CopyAdapterDirectory(treejobinfo *job, dirstreaminfo *source, char *srcpath, const examineinfo *srcinfo,
                         int destfd, char *destpath);
// Moves the symbolic link name of srcfd by making the same link as destraw in destfd and deleting the old
// one.
int MoveLink(treejobinfo *job, int srcfd, const char *name, const char *srcpath, int destfd, char *destpath,
             const char *destraw, const char *destshown);

// Deletes the entry name of dirfd (full name path) after the protection question and the status
// message; skipped (0) when the patterns do not match its name.
int DeleteOneEntry(treejobinfo *job, int dirfd, const char *name, const char *path);
// Deletes what the directory name of dirfd holds (full name path, a buffer of TREEPATH_SIZE), and then
// the directory itself unless keep.
int DeleteTree(treejobinfo *job, int dirfd, const char *name, char *path, int keep);

// renameat that never replaces an entry that is there (-1 with EEXIST); on a file system that cannot check,
// a plain rename. A move looks for its destination first, but another program may make it meanwhile.
int RenameNoReplace(int fromfd, const char *from, int tofd, const char *to);

// 1 when the directory open as fd is the directory outer or lies inside it (its parents are followed up
// to the root).
int LiesWithin(int fd, const struct stat *outer);

}  // namespace qv
