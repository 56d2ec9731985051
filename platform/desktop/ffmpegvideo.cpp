// The platform video decoder on libavformat, libavcodec, libswscale and libswresample. The demuxer runs on
// the engine's decoder thread, the video codec on the video server and the sound codec on the audio server;
// the only state two of them share (the seek's drop points, the end of the file) is atomic.
#include "platform/desktop/ffmpegvideo.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "kernel/errorcodes.h"
#include "kernel/util.h"
#include "platform/desktop/ffmpegcommon.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

// Frames a codec may still hold when the file ends (the longest reorder delay plus slack): that many
// drain packets follow the last video packet.
constexpr int32_t DRAINPACKETS = 20;
// Milliseconds a seek goes back when it landed past the key frame it needs, doubled each time.
constexpr int64_t UNINDEXEDMARGIN = 2000;

struct ffpacket {
    AVPacket *packet;  // NULL: a drain packet
    int32_t sent;      // sound: already given to the codec
};

struct ffvideo {
    streaminfo
        *stream;  // the file, through the stream layer: by path, linked into the applet, or an adapter's
    AVFormatContext *format;
    AVIOContext *io;
    AVCodecContext *video, *audio;
    int32_t videostream, audiostream;
    int32_t indexed;  // the demuxer had positions of pictures before any seek
    int32_t width, height;
    double rate;         // frames per second
    double start;        // seconds: the file's first timestamp, played as 0
    int64_t durationus;  // microseconds
    // Video server.
    AVFrame *frame;
    SwsContext *scaler;
    uint8_t *yuv[4];
    int yuvlines[4];
    std::atomic<int32_t> drained;
    // The latest frame a seek dropped, and whether any frame came since the flush: a seek into the last
    // frame's time drops every frame, yet that frame is the picture there until the file ends.
    AVFrame *dropped;
    int32_t delivered;
    // Audio server.
    AVFrame *soundframe;
    SwrContext *resampler;
    int32_t channels, frequency;
    AVChannelLayout inlayout;
    int32_t informat, inrate;
    // Seconds: where the container says the sound ends, or -1. An encoder pads its last frame to the
    // codec's frame size (AAC to 1024 samples): what is decoded past this end is that padding.
    double soundend;
    // Grabs: the picture as 0xAARRGGBB words.
    SwsContext *grabscaler;
    uint32_t *grab;
    // Decoder thread.
    AVFifo *probed;  // packets a seek read to check where it landed, handed out before reading on
    std::atomic<int32_t> drainsleft;
    std::atomic<int32_t> endoffile;
    // Seconds: frames before these are decoded and dropped after a seek.
    std::atomic<double> dropvideo, dropaudio;
};

double Seconds(const ffvideo *v, int64_t timestamp, int32_t streamindex) {
    if (timestamp == AV_NOPTS_VALUE) return -1;
    double seconds = double(timestamp) * av_q2d(v->format->streams[streamindex]->time_base) - v->start;
    return seconds < 0 ? 0 : seconds;  // never -1 by accident: that means unknown
}

// The end of the sound the container tells: its own length, else the file's, which a bit rate only guesses.
// A pre-skip the length counts is not heard.
double SoundEnd(const ffvideo *v) {
    const AVFormatContext *f = v->format;
    const AVStream *st = f->streams[v->audiostream];
    double end = -1;
    if (f->duration != AV_NOPTS_VALUE && f->duration > 0 &&
        f->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        const int64_t first = f->start_time != AV_NOPTS_VALUE ? f->start_time : 0;
        end = double(first + f->duration) / AV_TIME_BASE - v->start;
    }
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        const int64_t first = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        const double own = Seconds(v, first + st->duration - PreSkipInDuration(f, st), v->audiostream);
        if (own > 0 && (end < 0 || own < end)) end = own;
    }
    return end;
}

void DropProbed(ffvideo *v) {
    AVPacket *packet;
    while (v->probed && av_fifo_read(v->probed, &packet, 1) >= 0)
        av_packet_free(&packet);
}

void CloseVideo(void *handle) {
    auto *v = static_cast<ffvideo *>(handle);
    if (!v) return;
    DropProbed(v);
    av_fifo_freep2(&v->probed);
    avcodec_free_context(&v->video);
    avcodec_free_context(&v->audio);
    av_frame_free(&v->frame);
    av_frame_free(&v->dropped);
    av_frame_free(&v->soundframe);
    sws_freeContext(v->scaler);
    sws_freeContext(v->grabscaler);
    av_free(v->grab);
    swr_free(&v->resampler);
    av_channel_layout_uninit(&v->inlayout);
    av_freep(&v->yuv[0]);
    avformat_close_input(&v->format);
    CloseStreamReader(&v->io);
    if (v->stream) CloseFileStream(v->stream);
    v->~ffvideo();
    av_free(v);
}

void *OpenVideo(const char *name, videoopeninfo *info) {
    QuietFFmpegLog();
    void *memory = av_mallocz(sizeof(ffvideo));
    if (!memory || !name) {
        av_free(memory);
        return nullptr;
    }
    auto *v = new (memory) ffvideo();
    // The demuxer reads through our stream layer only: a file cannot name a protocol, and nested opens are
    // refused, so it cannot make the player read other files or reach the network.
    v->stream = OpenFileStream(name, STREAM_READ | STREAM_ADAPTERS, info->adapter);
    int64_t size = v->stream && !IsStreamNoSeek(v->stream) ? GetStreamSize(v->stream) : -1;
    v->io = size >= 0 ? OpenStreamReader(v->stream, size) : nullptr;
    if (!v->io || !OpenInputOver(&v->format, v->io)) {
        CloseVideo(v);
        return nullptr;
    }
    AVFormatContext *f = v->format;
    v->videostream = v->audiostream = -1;
    if (avformat_find_stream_info(f, nullptr) >= 0) {
        for (unsigned i = 0; i < f->nb_streams; i++) {
            AVStream *s = f->streams[i];
            if (s->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
                (s->disposition & AV_DISPOSITION_ATTACHED_PIC))
                continue;
            if (s->codecpar->width <= 0 || s->codecpar->height <= 0) continue;
            if ((v->video = OpenStreamDecoder(s))) {
                v->videostream = int32_t(i);
                break;
            }
        }
    }
    if (!v->video) {
        CloseVideo(v);
        return nullptr;
    }
    AVStream *vs = f->streams[v->videostream];
    v->width = vs->codecpar->width;
    v->height = vs->codecpar->height;
    AVRational rate =
        vs->avg_frame_rate.num > 0 && vs->avg_frame_rate.den > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
    v->rate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    if (!(v->rate > 0) || v->rate > 1000) v->rate = 25;
    v->indexed = avformat_index_get_entries_count(vs) > 0;
    if (f->duration != AV_NOPTS_VALUE && f->duration > 0)
        v->durationus = f->duration;
    else if (vs->duration != AV_NOPTS_VALUE && vs->duration > 0)
        v->durationus = av_rescale_q(vs->duration, vs->time_base, AVRational{1, AV_TIME_BASE});
    int audio = av_find_best_stream(f, AVMEDIA_TYPE_AUDIO, -1, v->videostream, nullptr, 0);
    if (audio >= 0 && f->streams[audio]->codecpar->sample_rate > 0 &&
        f->streams[audio]->codecpar->ch_layout.nb_channels > 0) {
        if ((v->audio = OpenStreamDecoder(f->streams[audio]))) {
            v->audiostream = audio;
            v->frequency = f->streams[audio]->codecpar->sample_rate;
            v->channels = f->streams[audio]->codecpar->ch_layout.nb_channels >= 2 ? 2 : 1;
        }
    }
    v->start = f->start_time != AV_NOPTS_VALUE ? double(f->start_time) / AV_TIME_BASE : 0;
    if (v->audio) {
        // The clock starts where the first picture or the first heard sound is. A codec's pre-skip that the
        // demuxer stamps before zero, when the sound comes first, would set every picture and the sound's
        // end that much later than the length the file gives (an Opus pre-skip in Matroska).
        const AVStream *as = f->streams[v->audiostream];
        const double first =
            as->start_time != AV_NOPTS_VALUE ? Seconds(v, as->start_time, v->audiostream) : -1;
        if (first == 0) {
            double heard = HeardStart(as);
            if (vs->start_time != AV_NOPTS_VALUE)
                heard = std::min(heard, double(vs->start_time) * av_q2d(vs->time_base));
            v->start = std::max(v->start, heard);
        }
    }
    v->soundend = v->audio ? SoundEnd(v) : -1;
    if (v->audio && PreSkipInDuration(f, f->streams[v->audiostream]) > 0) {
        // The file's length is its longest track's, and the sound's counts a pre-skip that is not heard
        // (Ogg): the sound's own end and the pictures' decide.
        double longest = v->soundend;
        if (vs->duration != AV_NOPTS_VALUE && vs->duration > 0)
            longest = std::max(
                longest, Seconds(v, (vs->start_time != AV_NOPTS_VALUE ? vs->start_time : 0) + vs->duration,
                                 v->videostream));
        if (longest > 0 && longest * AV_TIME_BASE < double(v->durationus))
            v->durationus = std::llround(longest * AV_TIME_BASE);
    }
    // The demuxer skips what nobody decodes (other sound tracks, subtitles, data) instead of reading it
    // into packets that are thrown away.
    for (unsigned i = 0; i < f->nb_streams; i++)
        if (int32_t(i) != v->videostream && int32_t(i) != v->audiostream)
            f->streams[i]->discard = AVDISCARD_ALL;
    v->frame = av_frame_alloc();
    v->dropped = av_frame_alloc();
    v->soundframe = av_frame_alloc();
    v->probed = av_fifo_alloc2(64, sizeof(AVPacket *), AV_FIFO_FLAG_AUTO_GROW);
    if (!v->frame || !v->dropped || !v->soundframe || !v->probed ||
        av_image_alloc(v->yuv, v->yuvlines, v->width, v->height, AV_PIX_FMT_YUV420P, 32) < 0) {
        CloseVideo(v);
        return nullptr;
    }
    v->informat = -1;
    info->width = v->width;
    info->height = v->height;
    info->duration = TruncateSaturated(double(v->durationus) / 1000 + 0.5);
    info->frequency = v->audio ? v->frequency : 0;
    info->channels = v->audio ? v->channels : 0;
    info->rgboutput = 0;
    info->flags = VIDEOOPEN_SEEKABLE;
    info->frameduration = 1.0 / v->rate;
    info->filesize = -1;
    return v;
}

int32_t NextPacket(void *handle, videopacketinfo *out) {
    auto *v = static_cast<ffvideo *>(handle);
    if (v->endoffile) {
        if (v->drainsleft <= 0) return -1;
        v->drainsleft--;
        auto *p = static_cast<ffpacket *>(av_mallocz(sizeof(ffpacket)));
        if (!p) return -1;
        *out = {p, 0, 0, {0, 0}, -1};
        return 0;
    }
    auto *p = static_cast<ffpacket *>(av_mallocz(sizeof(ffpacket)));
    if (!p) return -1;
    AVPacket *packet = nullptr;
    int r = 0;
    if (av_fifo_read(v->probed, &packet, 1) < 0) {
        packet = av_packet_alloc();
        if (!packet) {
            av_free(p);
            return -1;
        }
        r = av_read_frame(v->format, packet);
    }
    if (r < 0 || (packet->stream_index != v->videostream && packet->stream_index != v->audiostream)) {
        av_packet_free(&packet);
        av_free(p);
        if (r == AVERROR(EAGAIN) || r >= 0) return -2;
        // The end, or a read error: what the codec still holds comes out through drain packets.
        v->endoffile = 1;
        v->drainsleft = DRAINPACKETS;
        return -2;
    }
    p->packet = packet;
    int64_t timestamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    out->packet = p;
    out->stream = packet->stream_index == v->videostream ? 0 : 1;
    out->size = packet->size;
    out->pad[0] = out->pad[1] = 0;
    out->pts = Seconds(v, timestamp, packet->stream_index);
    return 0;
}

void FreePacket(void *packet) {
    auto *p = static_cast<ffpacket *>(packet);
    if (!p) return;
    av_packet_free(&p->packet);
    av_free(p);
}

// One frame out of the codec for this packet; 0 when one came, 2 when it is the one a seek dropped last.
int ReceiveVideoFrame(ffvideo *v, ffpacket *p) {
    if (!p->packet) {
        if (!v->drained.exchange(1)) avcodec_send_packet(v->video, nullptr);
        if (avcodec_receive_frame(v->video, v->frame) == 0) return 0;
        // The codec is empty. A seek inside the last frame's time dropped them all: that frame is shown
        // there. Past the end of the file nothing is.
        if (v->delivered || !v->dropped->buf[0] || !(v->dropvideo * AV_TIME_BASE < double(v->durationus)))
            return 1;
        av_frame_move_ref(v->frame, v->dropped);
        return 2;
    }
    int r = avcodec_send_packet(v->video, p->packet);
    if (r == AVERROR(EAGAIN)) {
        // The codec holds a frame from before: that one comes now, this packet goes in after it.
        int got = avcodec_receive_frame(v->video, v->frame);
        avcodec_send_packet(v->video, p->packet);
        return got == 0 ? 0 : 1;
    }
    if (r < 0) return 1;
    return avcodec_receive_frame(v->video, v->frame) == 0 ? 0 : 1;
}

int32_t DecodeVideoFrame(void *handle, void *packet, videoframeinfo *out) {
    auto *v = static_cast<ffvideo *>(handle);
    auto *p = static_cast<ffpacket *>(packet);
    av_frame_unref(v->frame);
    int received = p ? ReceiveVideoFrame(v, p) : 1;
    if (received == 1) return 1;
    AVFrame *frame = v->frame;
    double pts = Seconds(v, frame->best_effort_timestamp, v->videostream);
    if (received != 2 && pts != -1 && pts < v->dropvideo - 0.001) {
        av_frame_unref(v->dropped);
        av_frame_move_ref(v->dropped, frame);
        return 1;
    }
    if (frame->width <= 0 || frame->height <= 0 || !frame->data[0]) return 1;
    v->delivered = 1;
    if (frame->format == AV_PIX_FMT_YUV420P && frame->width == v->width && frame->height == v->height) {
        for (int i = 0; i < 3; i++) {
            out->planes[i] = frame->data[i];
            out->linesizes[i] = frame->linesize[i];
        }
    } else {
        v->scaler = sws_getCachedContext(v->scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                         v->width, v->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                         nullptr, nullptr);
        if (!v->scaler) return 1;
        if (sws_scale(v->scaler, frame->data, frame->linesize, 0, frame->height, v->yuv, v->yuvlines) <= 0)
            return 1;
        for (int i = 0; i < 3; i++) {
            out->planes[i] = v->yuv[i];
            out->linesizes[i] = v->yuvlines[i];
        }
    }
    out->planes[3] = nullptr;
    out->linesizes[3] = 0;
    out->repeat = frame->repeat_pict;
    out->position = frame->pkt_pos < 0 ? 0 : frame->pkt_pos > INT32_MAX ? INT32_MAX : int32_t(frame->pkt_pos);
    out->dts = -1;
    out->pts = pts;
    return 0;
}

// The converter for this frame's layout, rate and sample format (they may change within a stream).
int PrepareResampler(ffvideo *v, AVFrame *frame) {
    if (v->resampler && frame->format == v->informat && frame->sample_rate == v->inrate &&
        !av_channel_layout_compare(&frame->ch_layout, &v->inlayout))
        return 1;
    swr_free(&v->resampler);
    av_channel_layout_uninit(&v->inlayout);
    if (av_channel_layout_copy(&v->inlayout, &frame->ch_layout) < 0) return 0;
    v->informat = frame->format;
    v->inrate = frame->sample_rate;
    return MakeS16Resampler(&v->resampler, v->channels, v->frequency, frame->format, &frame->ch_layout,
                            frame->sample_rate);
}

void DecodeAudioFrame(void *handle, void *packet, audioframeinfo *out) {
    auto *v = static_cast<ffvideo *>(handle);
    auto *p = static_cast<ffpacket *>(packet);
    out->finished = 1;
    out->produced = -2;
    if (!v->audio || !p || !p->packet) return;
    if (!p->sent) {
        p->sent = 1;
        if (avcodec_send_packet(v->audio, p->packet) < 0) return;
    }
    int32_t bytesperframe = v->channels * 2;
    int32_t produced = 0;
    out->finished = 0;
    // Room is left for one more codec frame; what does not fit stays in the converter for the next call.
    while (out->capacity - produced >= 65536) {
        if (avcodec_receive_frame(v->audio, v->soundframe) != 0) {
            out->finished = 1;
            break;
        }
        AVFrame *frame = v->soundframe;
        double pts = Seconds(v, frame->best_effort_timestamp, v->audiostream);
        double end = pts + (frame->sample_rate > 0 ? double(frame->nb_samples) / frame->sample_rate : 0);
        int samples = frame->nb_samples;
        if (pts != -1 && v->soundend > 0 && end > v->soundend) {
            // Whole samples up to the end: the count must reach it, however the seconds round.
            samples = int(
                std::clamp(std::ceil((v->soundend - pts) * frame->sample_rate - 1e-3), 0.0, double(samples)));
        }
        if ((pts != -1 && end <= v->dropaudio) || samples == 0 || frame->sample_rate <= 0 ||
            !PrepareResampler(v, frame)) {
            av_frame_unref(frame);
            continue;
        }
        uint8_t *target = static_cast<uint8_t *>(out->buffer) + produced;
        int n = swr_convert(v->resampler, &target, (out->capacity - produced) / bytesperframe,
                            const_cast<const uint8_t **>(frame->extended_data), samples);
        av_frame_unref(frame);
        if (n > 0) produced += n * bytesperframe;
    }
    if (produced > 0) out->produced = produced;
}

// Reads on from where a seek landed until the pictures reach a key frame or the wanted time: whether a key
// frame comes first, so that decoding from there reaches the wanted frame. What it read is kept for
// NextPacket.
int KeyFrameLeads(ffvideo *v, double seconds) {
    for (;;) {
        AVPacket *packet = av_packet_alloc();
        if (!packet) return 0;
        if (av_read_frame(v->format, packet) < 0 || av_fifo_write(v->probed, &packet, 1) < 0) {
            av_packet_free(&packet);
            return 0;
        }
        int64_t timestamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (packet->stream_index == v->videostream &&
            ((packet->flags & AV_PKT_FLAG_KEY) ||
             (timestamp != AV_NOPTS_VALUE && Seconds(v, timestamp, v->videostream) >= seconds - 0.001)))
            return (packet->flags & AV_PKT_FLAG_KEY) != 0;
    }
}

int32_t SeekVideo(void *handle, int64_t position, int32_t bybytes) {
    auto *v = static_cast<ffvideo *>(handle);
    if (bybytes || position < 0) return 1;
    DropProbed(v);
    double seconds = double(position) / 1000;
    const int64_t start = std::llround(v->start * AV_TIME_BASE);
    // A search by timestamps may land on any picture: in streams without an index (transport streams),
    // and in those whose demuxer notes every picture it passes as if it were a key frame (program
    // streams, and transport streams after a first search). So the landing is checked, and the seek goes
    // further back until a key frame leads to the position. A stream without an index starts at its
    // first byte, the surest place.
    for (int64_t margin = 0;; margin = margin ? margin * 2 : UNINDEXEDMARGIN) {
        int64_t from = position > margin ? position - margin : 0;
        if (from == 0 && !v->indexed) {
            if (av_seek_frame(v->format, -1, 0, AVSEEK_FLAG_BYTE) < 0) return 1;
            break;
        }
        int64_t target = av_rescale(from, AV_TIME_BASE, 1000) + start;
        if (av_seek_frame(v->format, -1, target, AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(v->format, -1, INT64_MIN, target, INT64_MAX, 0) < 0)
            return 1;
        if (KeyFrameLeads(v, seconds)) break;
        DropProbed(v);
        // Nothing comes before the start: the frames decode from there as they can.
        if (from == 0) {
            if (av_seek_frame(v->format, -1, target, AVSEEK_FLAG_BACKWARD) < 0) return 1;
            break;
        }
    }
    v->dropvideo = seconds;
    v->dropaudio = seconds;
    v->endoffile = 0;
    v->drainsleft = 0;
    return 0;
}

void FlushAudio(void *handle) {
    auto *v = static_cast<ffvideo *>(handle);
    if (v->audio) avcodec_flush_buffers(v->audio);
    swr_free(&v->resampler);  // drops what it held from before
}

void FlushVideo(void *handle) {
    auto *v = static_cast<ffvideo *>(handle);
    avcodec_flush_buffers(v->video);
    v->drained = 0;
    av_frame_unref(v->dropped);
    v->delivered = 0;
}

int32_t GetVideoFrames(void *handle) {
    auto *v = static_cast<ffvideo *>(handle);
    return TruncateSaturated(std::ceil(v->rate * double(v->durationus) / AV_TIME_BASE - 1e-9));
}

const char *GetVideoFormat(void *) {
    return "FFmpeg movie";
}

}  // namespace

int32_t GrabFFmpegVideoFrame(void *handle, int32_t position, int32_t mode, uint32_t **pixels, int32_t *width,
                             int32_t *height, int32_t *stride) {
    auto *v = static_cast<ffvideo *>(handle);
    if (!v->grab) v->grab = static_cast<uint32_t *>(av_malloc(size_t(v->width) * size_t(v->height) * 4));
    if (!v->grab) return ERR_MEM;
    double seconds = mode == 1 ? position / 1000.0 : mode == 0 ? position / v->rate : 0;
    int64_t ms = seconds > 0 ? std::llround(std::floor(seconds * 1000)) : 0;
    if (ms > INT64_C(1) << 40 || SeekVideo(v, ms, 0)) return ERR_FRAMEGRABBER;
    FlushVideo(v);
    FlushAudio(v);
    // Words 0xAARRGGBB in memory order: B, G, R, A on a little-endian machine.
    AVPixelFormat words = std::endian::native == std::endian::little ? AV_PIX_FMT_BGRA : AV_PIX_FMT_ARGB;
    for (;;) {
        videopacketinfo p{};
        int32_t r = NextPacket(v, &p);
        if (r == -1) return ERR_FRAMEGRABBER;
        if (r < 0) continue;
        uint8_t *planes[4] = {};
        int32_t lines[4] = {};
        videoframeinfo frame{planes, lines, 0, 0, -1, -1};
        int32_t failed = p.stream != 0 || DecodeVideoFrame(v, p.packet, &frame);
        FreePacket(p.packet);
        if (failed) continue;
        v->grabscaler = sws_getCachedContext(v->grabscaler, v->width, v->height, AV_PIX_FMT_YUV420P, v->width,
                                             v->height, words, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!v->grabscaler) return ERR_MEM;
        uint8_t *target[4] = {reinterpret_cast<uint8_t *>(v->grab), nullptr, nullptr, nullptr};
        int targetlines[4] = {v->width * 4, 0, 0, 0};
        const uint8_t *const source[4] = {planes[0], planes[1], planes[2], nullptr};
        const int sourcelines[4] = {lines[0], lines[1], lines[2], 0};
        if (sws_scale(v->grabscaler, source, sourcelines, 0, v->height, target, targetlines) <= 0)
            return ERR_FRAMEGRABBER;
        *pixels = v->grab;
        *width = *stride = v->width;
        *height = v->height;
        return 0;
    }
}

const videoloaderfuncs FFmpegVideoDecoder = {OpenVideo,        CloseVideo,       NextPacket,    FreePacket,
                                             DecodeVideoFrame, DecodeAudioFrame, SeekVideo,     FlushAudio,
                                             FlushVideo,       GetVideoFrames,   GetVideoFormat};

}  // namespace qv
