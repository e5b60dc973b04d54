// Encodes interleaved 16-bit samples as an Ogg Vorbis stream (libvorbisenc),
// for tests of the banks' compressed waves.
#pragma once

#include <vorbis/vorbisenc.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace xact3test {

// Turns the samples into a complete Ogg Vorbis stream in memory: the three header packets go out
// first, then blocks of up to 1024 frames pass through analysis, bitrate management and Ogg paging
// into one byte vector. The result is empty when the encoder rejects the channel count or rate.
inline std::vector<std::uint8_t> encodeVorbis(const std::vector<std::int16_t>& samples, int channels, long rate) {
  std::vector<std::uint8_t> out;
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, rate, 0.6f) != 0) {
    vorbis_info_clear(&info);
    return out;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);
  ogg_page page;
  ogg_packet packet;
  auto write = [&out](const ogg_page& p) {
    // The page only points into the stream's buffers, so its bytes are copied before the next
    // libogg call on that stream.
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  ogg_packet header, headerComment, headerCode;
  vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &headerComment);
  // Vorbis requires these three packets first and in this order; the flush below ends their page
  // so that audio starts on a fresh one.
  ogg_stream_packetin(&stream, &headerCode);
  while (ogg_stream_flush(&stream, &page) != 0) write(page);

  const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
  std::size_t done = 0;
  bool end = false;
  while (!end) {
    // 2500 frames give chunks of 1024, 1024, 452 and then 0.
    const std::size_t chunk = std::min<std::size_t>(1024, frames - done);
    if (chunk == 0) {
      // Zero frames tells the encoder that the input has ended, so it marks its last packet as end
      // of stream.
      vorbis_analysis_wrote(&dsp, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(chunk));
      for (std::size_t i = 0; i < chunk; ++i)
        for (int c = 0; c < channels; ++c)
          buffer[c][i] =
              samples[(done + i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] / 32768.0f;
      vorbis_analysis_wrote(&dsp, static_cast<int>(chunk));
      done += chunk;
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          write(page);
          if (ogg_page_eos(&page)) end = true;
        }
      }
    }
    // Writes whatever pageout still held back and guarantees that the loop ends.
    if (chunk == 0 && !end) {
      while (ogg_stream_flush(&stream, &page) != 0) write(page);
      end = true;
    }
  }
  // The info goes last because the analysis state refers to it.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

}  // namespace xact3test
