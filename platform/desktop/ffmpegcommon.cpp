/*
 * Connects FFmpeg to the program's own streams and prepares what is needed to decode them. The
 * usual path is OpenStreamReader, OpenInputOver on that reader, OpenStreamDecoder for a chosen
 * stream, and MakeS16Resampler for its sound. FFmpeg then pulls data through ReadPacket and
 * SeekPacket, which find the stream through the reader's opaque pointer. The reader is not freed
 * with the format context, so the caller closes the context first and calls CloseStreamReader
 * afterwards.
 */
#include "platform/desktop/ffmpegcommon.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include "system/streams/stream.h"

namespace qv {

namespace {

constexpr int kReaderBufferBytes = 32768;

struct streamreaderinfo {
    streaminfo *stream;
    int64_t size;
};

int ReadPacket(void *opaque, uint8_t *buffer, int size) {
    auto *r = static_cast<streamreaderinfo *>(opaque);
    uint32_t got = ReadStreamBytes(r->stream, buffer, uint32_t(size));
    // FFmpeg expects AVERROR_EOF at the end of the data, not a count of 0.
    return got ? int(got) : AVERROR_EOF;
}

int64_t SeekPacket(void *opaque, int64_t offset, int whence) {
    auto *r = static_cast<streamreaderinfo *>(opaque);
    // AVSEEK_FORCE is a flag added to whence and would defeat the comparisons below. AVSEEK_SIZE
    // is a question about the length, answered without moving the stream.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return r->size;
    int mode = whence == SEEK_SET ? 1 : whence == SEEK_CUR ? 0 : whence == SEEK_END ? 2 : -1;
    if (mode < 0 || SeekFileStream(r->stream, offset, mode) < 0) return AVERROR(EIO);
    // FFmpeg wants the new absolute position, which a seek by 0 from the current place yields.
    return SeekFileStream(r->stream, 0, 0);
}

}  // namespace

void QuietFFmpegLog() {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

int RefuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) {
    return AVERROR(EPERM);
}

AVIOContext *OpenStreamReader(streaminfo *stream, int64_t size) {
    // Both blocks come from av_malloc because CloseStreamReader releases them with FFmpeg's own
    // free. av_free accepts NULL, so the one failure branch serves whichever allocation failed.
    auto *reader = static_cast<streamreaderinfo *>(av_malloc(sizeof(streamreaderinfo)));
    auto *buffer = static_cast<uint8_t *>(av_malloc(kReaderBufferBytes));
    AVIOContext *io = reader && buffer ? avio_alloc_context(buffer, kReaderBufferBytes, 0, reader, ReadPacket,
                                                            nullptr, SeekPacket)
                                       : nullptr;
    if (!io) {
        av_free(reader);
        av_free(buffer);
        return nullptr;
    }
    *reader = {stream, size};
    return io;
}

void CloseStreamReader(AVIOContext **io) {
    if (!*io) return;
    // The buffer is freed through the context because FFmpeg may have replaced the one first
    // allocated. The context goes last, as both pointers are read from it.
    av_freep(&(*io)->buffer);
    av_freep(&(*io)->opaque);
    avio_context_free(io);
}

// pb must be set before the open, which already reads through it to probe the format. With
// AVFMT_FLAG_CUSTOM_IO a failed open frees the context but leaves io to the caller.
bool OpenInputOver(AVFormatContext **format, AVIOContext *io) {
    *format = avformat_alloc_context();
    if (!*format) return false;
    (*format)->pb = io;
    (*format)->flags |= AVFMT_FLAG_CUSTOM_IO;
    (*format)->io_open = RefuseNestedOpen;
    return avformat_open_input(format, "", nullptr, nullptr) >= 0;  // a failure frees the context
}

AVCodecContext *OpenStreamDecoder(AVStream *stream) {
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    AVCodecContext *context = avcodec_alloc_context3(codec);
    if (!context) return nullptr;
    int made = avcodec_parameters_to_context(context, stream->codecpar) >= 0;
    context->thread_count = 1;
    // Before the open: some decoders read it there (the samples to skip at the start, say).
    context->pkt_timebase = stream->time_base;
    // avcodec_free_context also sets context to NULL, so a failure returns NULL below.
    if (!made || avcodec_open2(context, codec, nullptr) < 0) avcodec_free_context(&context);
    return context;
}

double HeardStart(const AVStream *stream) {
    if (stream->start_time == AV_NOPTS_VALUE) return 0;
    double start = double(stream->start_time) * av_q2d(stream->time_base);
    const AVCodecParameters *par = stream->codecpar;
    // A start of -0.0065 s with 312 padding samples at 48000 Hz becomes 0, and -1.0065 s becomes
    // -1. The cap at 0 keeps a padding longer than the negative stretch from moving the start past
    // zero.
    if (start < 0 && par->initial_padding > 0 && par->sample_rate > 0)
        start = std::min(start + double(par->initial_padding) / par->sample_rate, 0.0);
    return start;
}

int64_t PreSkipInDuration(const AVFormatContext *format, const AVStream *stream) {
    const AVCodecParameters *par = stream->codecpar;
    if (std::strcmp(format->iformat->name, "ogg") != 0 || par->initial_padding <= 0 || par->sample_rate <= 0)
        return 0;
    // 480 samples at 48000 Hz in a time base of 1/1000 give 10.
    return av_rescale_q(par->initial_padding, AVRational{1, par->sample_rate}, stream->time_base);
}

bool MakeS16Resampler(SwrContext **resampler, int outchannels, int outrate, int format,
                      const AVChannelLayout *layout, int rate) {
    // swr_free also sets *resampler to NULL, so the allocation below makes a new converter, and an
    // early return leaves no stale pointer.
    swr_free(resampler);
    // Both start empty: a copy uninitialises its target first, and would free what garbage pointed at.
    AVChannelLayout out{}, in{};
    av_channel_layout_default(&out, outchannels);
    if (layout->order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, layout->nb_channels);
    else if (av_channel_layout_copy(&in, layout) < 0)
        return false;
    int error = swr_alloc_set_opts2(resampler, &out, AV_SAMPLE_FMT_S16, outrate, &in, AVSampleFormat(format),
                                    rate, 0, nullptr);
    // The converter holds its own copies of the layouts, so these can go before swr_init.
    av_channel_layout_uninit(&out);
    av_channel_layout_uninit(&in);
    if (error < 0 || swr_init(*resampler) < 0) {
        swr_free(resampler);
        return false;
    }
    return true;
}

}  // namespace qv
