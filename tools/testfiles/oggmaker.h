// Ogg Vorbis test files made on the spot with libvorbisenc: a stretch of
// silence, then a sine tone, then silence again.
#pragma once

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Builds a complete Ogg Vorbis file in memory from a spec and can save bytes to disk. MakeOgg sets
// up the encoder, emits the header pages, then feeds samples block by block, and each finished
// page is appended to the returned vector. WriteBytes stores such a vector unchanged.
struct OggSpec {
  int rate = 44100;
  int channels = 2;
  double lead = 0.0;       // seconds of silence before the tone
  double tone = 1.0;       // seconds of tone
  double tail = 0.0;       // seconds of silence after it
  double freq = 440.0;
  double amplitude = 0.5;  // of full scale
};

// An encoder setup that libvorbis refuses gives an empty vector.
inline std::vector<uint8_t> MakeOgg(const OggSpec& spec) {
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, spec.channels, spec.rate, 0.5f) != 0) {
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 12345);
  ogg_packet h0, h1, h2;
  vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
  ogg_stream_packetin(&os, &h0);
  ogg_stream_packetin(&os, &h1);
  ogg_stream_packetin(&os, &h2);
  ogg_page og;
  // A page points into memory the stream owns, so its bytes are copied before the next call on the
  // stream.
  auto put = [&](const ogg_page& p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  while (ogg_stream_flush(&os, &og)) put(og);

  // Times become sample positions: a lead of 0.5 s at 44100 Hz puts toneStart at 22050. The sine's
  // phase counts from toneStart, so the tone begins at zero whatever the lead.
  const long total = std::lround((spec.lead + spec.tone + spec.tail) * spec.rate);
  const long toneStart = std::lround(spec.lead * spec.rate);
  const long toneEnd = toneStart + std::lround(spec.tone * spec.rate);
  long done = 0;
  bool eos = false;
  while (!eos) {
    // The default spec has 44100 samples: 43 blocks of 1024, one of 68, then n is 0 and the end is
    // signalled.
    long n = std::min<long>(1024, total - done);
    if (n > 0) {
      float** buf = vorbis_analysis_buffer(&vd, (int)n);
      for (long i = 0; i < n; ++i) {
        long t = done + i;
        float v = 0;
        if (t >= toneStart && t < toneEnd)
          v = (float)(spec.amplitude * std::sin(2 * M_PI * spec.freq * (double)(t - toneStart) / spec.rate));
        for (int c = 0; c < spec.channels; ++c) buf[c][i] = v;
      }
      vorbis_analysis_wrote(&vd, (int)n);
      done += n;
    } else {
      // Zero samples tell the encoder that the input is over, so it releases what it still holds
      // and marks the last packet.
      vorbis_analysis_wrote(&vd, 0);
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) {
          put(og);
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
    // Flushes any page still pending and ends the loop even if no page carried the end mark.
    if (n <= 0 && !eos) {
      while (ogg_stream_flush(&os, &og)) {
        put(og);
        if (ogg_page_eos(&og)) eos = true;
      }
      eos = true;
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

// Empty input creates an empty file and succeeds. The close is checked too, since buffered bytes
// may only fail to reach the disk there.
inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}
