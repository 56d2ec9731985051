#include "platform/desktop/ffmpegsound.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "platform/desktop/ffmpegcommon.h"
#include "platform/desktop/mpegprobe.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

std::atomic<int (*)()> AdapterQuery{nullptr};

struct platformaudiofileinfo {
    streaminfo *stream;
    int64_t streamsize;
    uint8_t formtype[4];  // bytes 8 to 11 of the file: an AIFF file's form type
    AVIOContext *io;
    AVFormatContext *format;
    AVCodecContext *codec;
    SwrContext *resampler;
    AVPacket *packet;
    AVFrame *frame;
    int audioindex;
    int rate;  // of the file, and of the PCM delivered
    // What the resampler was made for: a decoder may change its output inside a file.
    int inputformat, inputrate;
    AVChannelLayout inputlayout;
    const char *formatname;  // by the demuxer that took the file
    int stored;              // 1: PCM delivered as stored, packets copied
    int outchannels, outframesize;
    int draining;  // the decoder was told the packets ended
    int ended;     // nothing more comes: the file ended or failed
    // Frames decoded but not delivered yet; the first of them is frame `next` of the file.
    uint8_t *pending;
    int64_t pendingcapacity;  // bytes
    int64_t pendingframes;
    int64_t pendingfirst;  // offset in frames of the first undelivered one
    int64_t next;
};

platformaudiofileinfo *Record(soundstreaminfo *s) {
    return static_cast<platformaudiofileinfo *>(s->loader);
}

// Lets go of FFmpeg's side of the record (the stream stays open).
void CloseDecoder(platformaudiofileinfo *p) {
    swr_free(&p->resampler);
    av_channel_layout_uninit(&p->inputlayout);
    avcodec_free_context(&p->codec);
    av_frame_free(&p->frame);
    av_packet_free(&p->packet);
    avformat_close_input(&p->format);
    CloseStreamReader(&p->io);
    p->pendingframes = p->pendingfirst = p->next = 0;
    p->draining = p->ended = 0;
}

bool IsStoredPCM(AVCodecID id) {
    return id == AV_CODEC_ID_PCM_S16LE || id == AV_CODEC_ID_PCM_S16BE || id == AV_CODEC_ID_PCM_U8 ||
           id == AV_CODEC_ID_PCM_S8;
}

// The conversion of what the decoder gives (format, layout, rate) to the delivered PCM. 1 when made.
bool ConfigureResampler(platformaudiofileinfo *p, int format, const AVChannelLayout *layout, int rate) {
    bool made = MakeS16Resampler(&p->resampler, p->outchannels, p->rate, format, layout, rate);
    p->inputformat = format;
    p->inputrate = rate;
    av_channel_layout_uninit(&p->inputlayout);
    return av_channel_layout_copy(&p->inputlayout, layout) >= 0 && made;
}

// Opens the file from its first byte: the demuxer, the best audio stream, and its decoder and downmix
// unless its PCM is delivered as stored. 1 when it can be read.
bool OpenDecoder(platformaudiofileinfo *p) {
    if (SeekFileStream(p->stream, 0, 1) < 0) return false;
    p->io = OpenStreamReader(p->stream, p->streamsize);
    if (!p->io || !OpenInputOver(&p->format, p->io)) return false;
    if (avformat_find_stream_info(p->format, nullptr) < 0) return false;
    p->audioindex = av_find_best_stream(p->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (p->audioindex < 0) return false;
    for (unsigned i = 0; i < p->format->nb_streams; i++)
        if (int(i) != p->audioindex) p->format->streams[i]->discard = AVDISCARD_ALL;
    AVCodecParameters *par = p->format->streams[p->audioindex]->codecpar;
    int channels = par->ch_layout.nb_channels;
    if (channels <= 0 || par->sample_rate <= 0) return false;
    p->packet = av_packet_alloc();
    if (!p->packet) return false;
    p->stored = IsStoredPCM(par->codec_id) && channels <= 2;
    if (p->stored) {
        p->outchannels = channels;
        p->outframesize = channels * av_get_bits_per_sample(par->codec_id) / 8;
        return true;
    }
    p->codec = OpenStreamDecoder(p->format->streams[p->audioindex]);
    p->frame = av_frame_alloc();
    if (!p->codec || !p->frame) return false;
    p->outchannels = channels > 2 ? 2 : channels;
    p->outframesize = 2 * p->outchannels;
    p->rate = par->sample_rate;
    // A decoder that tells its output only with its first frame gets its resampler then.
    p->inputformat = AV_SAMPLE_FMT_NONE;
    if (p->codec->sample_fmt == AV_SAMPLE_FMT_NONE) return true;
    return ConfigureResampler(p, p->codec->sample_fmt, &par->ch_layout, par->sample_rate);
}

// Room for frames more pending frames behind those not delivered yet.
bool ReservePending(platformaudiofileinfo *p, int64_t frames) {
    if (p->pendingfirst) {
        std::memmove(p->pending, p->pending + p->pendingfirst * p->outframesize,
                     size_t(p->pendingframes * p->outframesize));
        p->pendingfirst = 0;
    }
    int64_t need = (p->pendingframes + frames) * p->outframesize;
    if (need <= p->pendingcapacity) return true;
    auto *grown = static_cast<uint8_t *>(AllocateMemory(size_t(need), 0));
    if (!grown) return false;
    if (p->pendingframes) std::memcpy(grown, p->pending, size_t(p->pendingframes * p->outframesize));
    FreeMemory(p->pending);
    p->pending = grown;
    p->pendingcapacity = need;
    return true;
}

// Adds the next portion of frames to the pending ones. false when nothing more comes; an error inside
// the file ends it there.
bool DecodeMore(platformaudiofileinfo *p) {
    while (!p->ended) {
        if (!p->stored) {
            int r = avcodec_receive_frame(p->codec, p->frame);
            if (r == 0 && (p->frame->format != p->inputformat || p->frame->sample_rate != p->inputrate ||
                           av_channel_layout_compare(&p->frame->ch_layout, &p->inputlayout) != 0)) {
                if (p->frame->sample_rate <= 0 || p->frame->ch_layout.nb_channels <= 0 ||
                    !ConfigureResampler(p, p->frame->format, &p->frame->ch_layout, p->frame->sample_rate)) {
                    av_frame_unref(p->frame);
                    break;
                }
            }
            if (r == 0) {
                int frames = swr_get_out_samples(p->resampler, p->frame->nb_samples);
                if (frames <= 0) {
                    av_frame_unref(p->frame);
                    continue;
                }
                bool ok = ReservePending(p, frames);
                uint8_t *out = p->pending + p->pendingframes * p->outframesize;
                int got = ok ? swr_convert(p->resampler, &out, frames,
                                           const_cast<const uint8_t **>(p->frame->extended_data),
                                           p->frame->nb_samples)
                             : -1;
                av_frame_unref(p->frame);
                if (got < 0) break;
                p->pendingframes += got;
                if (got > 0) return true;
                continue;
            }
            if (r != AVERROR(EAGAIN) || p->draining) break;  // drained, or an error
        }
        int r = av_read_frame(p->format, p->packet);
        if (r < 0) {
            if (r != AVERROR_EOF || p->stored) break;
            // The decoder still holds frames: tell it the packets ended and take them.
            p->draining = 1;
            if (avcodec_send_packet(p->codec, nullptr) < 0) break;
            continue;
        }
        if (p->packet->stream_index != p->audioindex) {
            av_packet_unref(p->packet);
            continue;
        }
        if (p->stored) {
            // Only whole frames: a cut last frame is not part of the sound.
            int64_t frames = p->packet->size / p->outframesize;
            bool ok = frames == 0 || ReservePending(p, frames);
            if (ok && frames)
                std::memcpy(p->pending + p->pendingframes * p->outframesize, p->packet->data,
                            size_t(frames * p->outframesize));
            av_packet_unref(p->packet);
            if (!ok) break;
            p->pendingframes += frames;
            if (frames) return true;
            continue;
        }
        r = avcodec_send_packet(p->codec, p->packet);
        av_packet_unref(p->packet);
        if (r < 0) break;
    }
    p->ended = 1;
    return false;
}

void DropPending(platformaudiofileinfo *p, int64_t frames) {
    p->pendingfirst += frames;
    p->pendingframes -= frames;
    p->next += frames;
    if (!p->pendingframes) p->pendingfirst = 0;
}

// Brings the decoding position to frame: forward by decoding and dropping, backward by opening the file
// again from its start, so that a seek lands on the exact frame whatever the container's index says.
bool MoveTo(platformaudiofileinfo *p, int64_t frame) {
    if (frame < p->next) {
        CloseDecoder(p);
        if (!OpenDecoder(p)) {
            p->ended = 1;
            return false;
        }
    }
    while (p->next < frame) {
        if (!p->pendingframes && !DecodeMore(p)) return false;
        int64_t drop = frame - p->next < p->pendingframes ? frame - p->next : p->pendingframes;
        DropPending(p, drop);
    }
    return true;
}

// ---- The driver's operations ----

// The name of the format table for the demuxer that took the file; any other format is named after the
// library that decodes it.
const char *NameFormat(platformaudiofileinfo *p) {
    const char *demuxer = p->format->iformat->name;
    const char *found = "FFmpeg audio";
    if (!std::strcmp(demuxer, "aiff"))
        found = std::memcmp(p->formtype, "AIFC", 4) == 0 ? "AIFC" : "AIFF";
    else if (!std::strcmp(demuxer, "wav"))
        found = "RIFF WAVE";
    else if (!std::strcmp(demuxer, "au"))
        found = "NeXT";
    else if (!std::strcmp(demuxer, "mp3") || !std::strncmp(demuxer, "mov,mp4,m4a", 11))
        found = "MPEG Audio";
    else if (!std::strcmp(demuxer, "ac3"))
        found = "AC-3";
    else if (!std::strcmp(demuxer, "aac"))
        found = "AAC ADTS";
    else if (!std::strcmp(demuxer, "caf"))
        found = "Core Audio";
    return found;
}

const char *FormatName(soundstreaminfo *s) {
    return Record(s)->formatname;
}

void Seek(soundstreaminfo *s, int frame) {
    if (frame >= 0 && frame < s->frames) s->position = frame;
}

int Read(soundstreaminfo *s, void *buffer, int frames, int *end) {
    platformaudiofileinfo *p = Record(s);
    int64_t wanted = frames < 0 ? 0 : frames;
    if (wanted > s->frames - int64_t(s->position)) wanted = s->frames - int64_t(s->position);
    if (wanted < 0) wanted = 0;
    int64_t delivered = 0;
    if (wanted && MoveTo(p, s->position)) {
        auto *out = static_cast<uint8_t *>(buffer);
        while (delivered < wanted && (p->pendingframes || DecodeMore(p))) {
            int64_t n = wanted - delivered < p->pendingframes ? wanted - delivered : p->pendingframes;
            std::memcpy(out + delivered * p->outframesize, p->pending + p->pendingfirst * p->outframesize,
                        size_t(n * p->outframesize));
            DropPending(p, n);
            delivered += n;
        }
    }
    s->position += int(delivered);
    s->lastreadbytes = int(delivered * p->outframesize);
    s->lastreadcount = int(delivered);
    *end = delivered < frames ? 1 : 0;
    return int(delivered);
}

void FreeRecord(platformaudiofileinfo *p) {
    CloseDecoder(p);
    if (p->stream) CloseFileStream(p->stream);
    FreeMemory(p->pending);
    FreeMemory(p);
}

void Close(soundstreaminfo *s) {
    if (platformaudiofileinfo *p = Record(s)) FreeRecord(p);
    s->loader = nullptr;
}

int Fail(platformaudiofileinfo *p, int error) {
    FreeRecord(p);
    return error;
}

// What the reads deliver: stored PCM as the file holds it, everything else as signed 16-bit frames of
// the host's byte order.
void DeliveredFormat(const platformaudiofileinfo *p, const soundstreaminfo *s, soundpcmformat *format) {
    if (p->stored) {
        *format = {s->bits, s->framesize, s->channels, s->flags};
        return;
    }
    int flags = SAMPLEFLAG_SIGNED | (std::endian::native == std::endian::big ? SAMPLEFLAG_BIGENDIAN : 0);
    *format = {16, p->outframesize, p->outchannels, flags};
}

void ConverterInput(soundstreaminfo *s, soundpcmformat *format) {
    DeliveredFormat(Record(s), s, format);
}

int Open(soundstreaminfo *s, const char *ospath, const char *adapters) {
    // An audio adapter plays what the built-in drivers deliver; nothing is decoded for it here.
    int (*adapter)() = AdapterQuery.load(std::memory_order_acquire);
    if (adapter && adapter()) return ERR_OPENSOUND2;
    // A file that is not what it claims is an error code here, not lines on the terminal. Set once, before
    // any decoder of this driver runs.
    QuietFFmpegLog();
    auto *p = static_cast<platformaudiofileinfo *>(AllocateMemory(sizeof(platformaudiofileinfo), 1));
    if (!p) return ERR_MEM;
    p->stream = OpenFileStream(ospath, STREAM_READ | STREAM_ADAPTERS, adapters);
    if (!p->stream) return Fail(p, ERR_READFILE);
    if (IsStreamNoSeek(p->stream)) return Fail(p, ERR_SEEKFILE);
    p->streamsize = GetStreamSize(p->stream);
    if (p->streamsize < 0) return Fail(p, ERR_FILESIZE);
    uint8_t head[12];
    if (ReadStreamBytes(p->stream, head, 12) == 12) std::memcpy(p->formtype, head + 8, 4);
    if (!OpenDecoder(p)) return Fail(p, ERR_OPENSOUND2);
    // Only an MP3 has frame headers to read its bit rate from; every other format reports 0.
    mpegprobeinfo probe{0, -1, 0, 0};
    const bool mp3 = !std::strcmp(p->format->iformat->name, "mp3");
    if (mp3) {
        if (int error = ProbeMpegStream(p->stream, p->streamsize, &probe)) return Fail(p, error);
    }

    p->formatname = NameFormat(p);
    AVStream *st = p->format->streams[p->audioindex];
    AVCodecParameters *par = st->codecpar;
    int rate = par->sample_rate;
    // The length the container gives, counted from the first timestamp, without a codec's pre-skip: the
    // decoder drops those samples (an Opus stream's 6.5 ms), so they are neither heard nor played time.
    int64_t frames = 0;
    double first = 0;
    if (st->duration > 0) {
        frames =
            av_rescale_q(st->duration - PreSkipInDuration(p->format, st), st->time_base, AVRational{1, rate});
        if (st->start_time != AV_NOPTS_VALUE) first = double(st->start_time) * av_q2d(st->time_base);
    } else if (p->format->duration > 0) {
        frames = av_rescale_q(p->format->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, rate});
        if (p->format->start_time != AV_NOPTS_VALUE) first = double(p->format->start_time) / AV_TIME_BASE;
    }
    if (first < 0) frames -= std::llround((HeardStart(st) - first) * rate);
    // An MP3's stream starts at the encoder's delay, which its duration counts and the decoder drops.
    if (mp3 && st->start_time != AV_NOPTS_VALUE && st->start_time > 0)
        frames -= av_rescale_q(st->start_time, st->time_base, AVRational{1, rate});
    if (frames <= 0) return Fail(p, ERR_AFILEPROP);
    if (frames > INT32_MAX) frames = INT32_MAX;
    int channels = par->ch_layout.nb_channels;
    s->frequency = rate;
    s->frames = int(frames);
    s->packets = s->frames;  // a packet is a frame of the PCM delivered
    s->framesperpacket = 1;
    s->packetbytes = p->outframesize;
    s->channels = channels;
    if (p->stored) {
        s->bits = av_get_bits_per_sample(par->codec_id);
        s->framesize = p->outframesize;
        if (par->codec_id != AV_CODEC_ID_PCM_U8) s->flags |= SAMPLEFLAG_SIGNED;
        if (par->codec_id == AV_CODEC_ID_PCM_S16BE) s->flags |= SAMPLEFLAG_BIGENDIAN;
    } else if (channels <= 2 && par->codec_id >= AV_CODEC_ID_PCM_S16LE &&
               par->codec_id < AV_CODEC_ID_ADPCM_IMA_QT && av_get_bits_per_sample(par->codec_id) >= 8) {
        s->bits = av_get_bits_per_sample(par->codec_id);
        if (s->bits == 8 || s->bits == 16) {
            // Planar, companded or unsigned 16-bit PCM loads as a sample of what the reads deliver: the
            // decoder's signed 16-bit frames, never frames of the file's own size.
            soundpcmformat delivered;
            DeliveredFormat(p, s, &delivered);
            s->bits = delivered.bits;
            s->framesize = delivered.framesize;
            s->flags |= delivered.flags;
        } else {
            // PCM of another depth keeps it: it plays, but loads as no sample.
            s->framesize = s->bits / 8 * channels;
        }
    }
    int64_t datasize = int64_t(s->framesize) * frames;
    s->datasize = datasize > INT32_MAX ? INT32_MAX : int(datasize);
    s->bitrate = probe.bitrate;
    if (probe.vbr && probe.audiobytes > 0) {
        int64_t rate64 = probe.audiobytes * rate / frames / 128;
        s->bitrate = rate64 > INT32_MAX ? INT32_MAX : int(rate64);
    }
    s->loader = p;
    return 0;
}

}  // namespace

void SetAudioAdapterQuery(int (*installed)()) {
    AdapterQuery.store(installed, std::memory_order_release);
}

const platformsoundopsinfo FFmpegSoundOps = {
    Open,
    {FormatName, Seek, Read, nullptr, Close},
    ConverterInput,
};

}  // namespace qv
