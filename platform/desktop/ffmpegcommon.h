// What the FFmpeg drivers (sound files and videos) share: a quiet library log, refused nested opens, a
// decoder opened for a stream, and the converter of decoded sound to signed 16-bit PCM.
#pragma once

struct AVChannelLayout;
struct AVCodecContext;
struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;
struct AVStream;
struct SwrContext;

namespace qv {

// A file that is not what it claims is an error code, not lines on the terminal: called before any decoder
// of a driver runs, it silences the library's log once for the process.
void QuietFFmpegLog();

// The io_open of a format context: the file names no other file, so playlists, segment lists and
// references inside it open nothing, and a file cannot make the player read other files or reach the
// network.
int RefuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **);

// The stream's decoder, opened single-threaded with the stream's time base; NULL when there is none or it
// does not open.
AVCodecContext *OpenStreamDecoder(AVStream *stream);

// A converter into *resampler (the old one freed) from what a decoder gives (sample format, channel
// layout, rate) to interleaved signed 16-bit PCM of outchannels at outrate. A layout that names no
// channels gets the usual one of their count. true when made.
bool MakeS16Resampler(SwrContext **resampler, int outchannels, int outrate, int format,
                      const AVChannelLayout *layout, int rate);

}  // namespace qv
