#include "platform/desktop/ffmpegcommon.h"

#include <cerrno>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace qv {

void QuietFFmpegLog() {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

int RefuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) {
    return AVERROR(EPERM);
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
    if (!made || avcodec_open2(context, codec, nullptr) < 0) avcodec_free_context(&context);
    return context;
}

bool MakeS16Resampler(SwrContext **resampler, int outchannels, int outrate, int format,
                      const AVChannelLayout *layout, int rate) {
    swr_free(resampler);
    AVChannelLayout out, in;
    av_channel_layout_default(&out, outchannels);
    if (layout->order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, layout->nb_channels);
    else if (av_channel_layout_copy(&in, layout) < 0)
        return false;
    int error = swr_alloc_set_opts2(resampler, &out, AV_SAMPLE_FMT_S16, outrate, &in, AVSampleFormat(format),
                                    rate, 0, nullptr);
    av_channel_layout_uninit(&out);
    av_channel_layout_uninit(&in);
    if (error < 0 || swr_init(*resampler) < 0) {
        swr_free(resampler);
        return false;
    }
    return true;
}

}  // namespace qv
