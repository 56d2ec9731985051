// What the FFmpeg drivers (sound files and videos) share: a quiet library log, the demuxer reading a stream
// of our own stream layer with nested opens refused, a decoder opened for a stream, and the converter of
// decoded sound to signed 16-bit PCM.
#pragma once
#include <cstdint>

struct AVChannelLayout;
struct AVCodecContext;
struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;
struct AVStream;
struct SwrContext;

namespace qv {

struct streaminfo;

// A file that is not what it claims is an error code, not lines on the terminal: called before any decoder
// of a driver runs, it silences the library's log once for the process.
void QuietFFmpegLog();

// The io_open of a format context: the file names no other file, so playlists, segment lists and
// references inside it open nothing, and a file cannot make the player read other files or reach the
// network.
int RefuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **);

// FFmpeg's reader over a stream of the stream layer (a file by path, a file linked into the applet, a file
// a file adapter serves) of size bytes, from where the stream stands; NULL when out of memory. The stream
// stays the caller's and must outlive the reader.
AVIOContext *OpenStreamReader(streaminfo *stream, int64_t size);
// Frees a reader of OpenStreamReader and sets *io to NULL; NULL does nothing.
void CloseStreamReader(AVIOContext **io);
// The demuxer over a reader, in *format (NULL when it fails: then freed): whatever the data is, found
// from its bytes; nested opens are refused. true when it opened.
bool OpenInputOver(AVFormatContext **format, AVIOContext *io);

// The stream's decoder, opened single-threaded with the stream's time base; NULL when there is none or it
// does not open.
AVCodecContext *OpenStreamDecoder(AVStream *stream);

// Seconds of the file's clock where a sound stream is first heard (AV_NOPTS_VALUE's stream: 0). A codec's
// pre-skip (the samples an encoder puts first, which the decoder drops) that a demuxer stamps before the
// file's zero is not heard: the sound begins where it ends, or at zero.
double HeardStart(const AVStream *stream);
// The pre-skip, in the stream's time base, that the demuxer counts in the stream's duration although
// nothing of it is heard: the Ogg demuxer counts from the pre-skip's first sample to the last granule.
int64_t PreSkipInDuration(const AVFormatContext *format, const AVStream *stream);

// A converter into *resampler (the old one freed) from what a decoder gives (sample format, channel
// layout, rate) to interleaved signed 16-bit PCM of outchannels at outrate. A layout that names no
// channels gets the usual one of their count. true when made.
bool MakeS16Resampler(SwrContext **resampler, int outchannels, int outrate, int format,
                      const AVChannelLayout *layout, int rate);

}  // namespace qv
