// Ogg Vorbis files encoded in memory with libvorbisenc: the sound tests'
// fixtures and the fuzz seeds.
#pragma once

#include <stdint.h>
#include <vorbis/vorbisenc.h>

#include <vector>

// Encodes frames at the VBR quality, handed to the encoder in blocks of 1024
// that fill(buffer, start, n) writes (frames start to start + n, one array a
// channel); every page goes to out. False when the encoder refuses the
// channels, rate or quality.
template <class Fill>
bool oggVorbisEncode(std::vector<uint8_t>* out, int channels, long rate, float quality, int serial, long frames,
                     Fill fill) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    // Whole pages as they fill, or (all) every packet in, flushed.
    auto pages = [&](bool all) {
        ogg_page og;
        while (all ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
            out->insert(out->end(), og.header, og.header + og.header_len);
            out->insert(out->end(), og.body, og.body + og.body_len);
        }
    };
    ogg_packet h, hc, hcode;
    vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hcode);
    ogg_stream_packetin(&os, &h);
    ogg_stream_packetin(&os, &hc);
    ogg_stream_packetin(&os, &hcode);
    pages(true);
    for (long done = 0;; done += 1024) {
        long n = frames - done < 1024 ? frames - done : 1024;
        if (n > 0) fill(vorbis_analysis_buffer(&vd, (int)n), done, n);
        vorbis_analysis_wrote(&vd, (int)(n > 0 ? n : 0));  // 0: the end of the stream
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                pages(false);
            }
        }
        if (n <= 0) break;
    }
    pages(true);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}
