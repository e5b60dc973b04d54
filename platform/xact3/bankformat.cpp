/*
 * Turns wave banks, sound banks, global variables and WAV or Ogg Vorbis audio from bytes into
 * structs and back. The parsers pull little-endian fields through Reader, check each value against
 * the limits in the header and report the first problem as a text in error with a false result.
 * The serialisers push the same fields in the same order through Writer, so a layout change must
 * be made on both sides together. Ogg data passes through decodeVorbis to 16-bit samples, and
 * encodeVorbis goes the other way. On failure the output struct may already be partly filled, so
 * callers must not use it.
 */
#include "platform/xact3/bankformat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

namespace xact3bank {

// Curves may name these without the sound bank declaring them, and readSoundBank refuses a
// declared variable with one of these names, so that a name has one meaning.
const char* const kBuiltInCueVariables[3] = {"Distance", "DopplerPitchScalar", "OrientationAngle"};

namespace {

constexpr char kWaveBankMagic[4] = {'T', 'W', 'B', 'K'};
constexpr char kSoundBankMagic[4] = {'T', 'S', 'B', 'K'};
constexpr char kGlobalsMagic[4] = {'T', 'G', 'S', 'B'};
// Size on disk of one table entry: name, format, channels, sample rate, data offset, data length,
// loop start and loop length. It must follow the fields that readWaveBank and writeWaveBank
// handle.
constexpr std::size_t kWaveEntrySize = kNameSize + 2 + 2 + 4 + 4 + 4 + 4 + 4;
constexpr std::size_t kVariableSize = kNameSize + 4 + 12;
constexpr std::size_t kCueSize = kNameSize + 4 + 8 + 4 + 8;
constexpr std::size_t kRpcSize = kNameSize + 4 + kMaxCurvePoints * 8;

// Bounds-checked little-endian reading; every read past the end fails.
class Reader {
 public:
  // Null data counts as size 0, so the first real read fails instead of touching the pointer. The
  // bytes are not copied and must outlive the reader.
  Reader(const void* data, std::size_t size)
      : m_data(static_cast<const std::uint8_t*>(data)), m_size(data ? size : 0) {}

  // Failure sticks: after one read past the end, later reads fail too and the number readers give
  // 0. A parser can therefore read a run of fields and test ok() once, but must do so before
  // trusting a value, because 0 is often a valid one.
  bool ok() const { return m_ok; }
  std::size_t position() const { return m_pos; }
  std::size_t size() const { return m_size; }

  bool bytes(void* out, std::size_t count) {
    // m_pos never exceeds m_size, so the subtraction cannot wrap, whereas m_pos + count could with
    // a huge count.
    if (!m_ok || count > m_size - m_pos) {
      m_ok = false;
      return false;
    }
    std::memcpy(out, m_data + m_pos, count);
    m_pos += count;
    return true;
  }
  std::uint8_t u8() {
    std::uint8_t v = 0;
    bytes(&v, 1);
    return v;
  }
  std::uint16_t u16() {
    std::uint8_t b[2] = {0, 0};
    bytes(b, 2);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  }
  std::uint32_t u32() {
    std::uint8_t b[4] = {0, 0, 0, 0};
    bytes(b, 4);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  float f32() {
    const std::uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  // A zero-terminated name in a fixed field; false for an empty or
  // unterminated one.
  bool name(std::string& out) {
    // The whole field is consumed whatever the text's length, which keeps the fields after it
    // aligned. Bytes behind the terminator are ignored.
    char field[kNameSize];
    if (!bytes(field, kNameSize)) return false;
    const void* end = std::memchr(field, 0, kNameSize);
    if (!end || end == field) return false;
    out.assign(field, static_cast<std::size_t>(static_cast<const char*>(end) - field));
    return true;
  }
  bool skip(std::size_t count) {
    if (!m_ok || count > m_size - m_pos) return m_ok = false;
    m_pos += count;
    return true;
  }
  // Does no bounds check and leaves the position alone; the caller must have checked the offset
  // and length against the size first.
  const std::uint8_t* at(std::size_t offset) const { return m_data + offset; }
  // Clamps to the end, which keeps m_pos <= m_size for the subtractions in bytes() and skip(). It
  // does not reset an earlier failure.
  void seek(std::size_t position) { m_pos = std::min(position, m_size); }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
  bool m_ok = true;
};

// Appends to a growing byte buffer, lowest byte first whatever the host's byte order, matching
// Reader. patch32 fills in values that become known only after later data has been written.
class Writer {
 public:
  void bytes(const void* data, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    m_out.insert(m_out.end(), p, p + count);
  }
  void u8(std::uint8_t v) { m_out.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void f32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  void name(const std::string& text) {
    char field[kNameSize] = {};
    // Text is cut to kNameSize - 1 bytes so that at least one zero remains as the terminator
    // Reader::name insists on. An empty text gives a field of zeros, which Reader::name refuses.
    std::memcpy(field, text.data(), std::min(text.size(), kNameSize - 1));
    bytes(field, kNameSize);
  }
  // Overwrites four bytes that must already have been written; the buffer does not grow.
  void patch32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) m_out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  std::size_t size() const { return m_out.size(); }
  std::vector<std::uint8_t>& data() { return m_out; }

 private:
  std::vector<std::uint8_t> m_out;
};

// Returns false so that a caller can set the reason and leave in one statement, or assign the
// result to a flag when it still has to clean up.
bool fail(std::string& error, const char* reason) {
  error = reason;
  return false;
}

bool finite(float v) { return std::isfinite(v); }

// An Ogg Vorbis stream read from memory by libvorbisfile.
struct MemoryStream {
  // Borrowed, not owned: the bytes and this struct must stay in place until ov_clear, since
  // libvorbisfile keeps a pointer to the struct.
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position;
};

std::size_t memoryRead(void* out, std::size_t size, std::size_t count, void* source) {
  auto* m = static_cast<MemoryStream*>(source);
  if (size == 0) return 0;
  // Only whole items are delivered, as with fread. With 10 bytes left, size 4 and count 5, it
  // copies 2 items (8 bytes) and leaves 2 bytes. At the end it returns 0, which libvorbisfile
  // takes as end of file.
  const std::size_t items = std::min(count, (m->size - m->position) / size);
  std::memcpy(out, m->data + m->position, items * size);
  m->position += items * size;
  return items;
}

int memorySeek(void* source, ogg_int64_t offset, int whence) {
  auto* m = static_cast<MemoryStream*>(source);
  ogg_int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<ogg_int64_t>(m->position);
  if (whence == SEEK_END) base = static_cast<ogg_int64_t>(m->size);
  const ogg_int64_t target = base + offset;
  // A target equal to the size is allowed, because libvorbisfile seeks to the end to learn the
  // length. A refused seek leaves the position unchanged.
  if (target < 0 || target > static_cast<ogg_int64_t>(m->size)) return -1;
  m->position = static_cast<std::size_t>(target);
  return 0;
}

long memoryTell(void* source) { return static_cast<long>(static_cast<MemoryStream*>(source)->position); }

// Decodes into wave; with takeFormat the stream's channels and rate become
// the wave's, else they must match the wave's.
bool decodeVorbis(const std::uint8_t* data, std::size_t size, Wave& wave, std::string& error, bool takeFormat = false) {
  MemoryStream stream{data, size, 0};
  // No close callback is given, since the memory belongs to the caller. The seek and tell
  // callbacks make the stream seekable for libvorbisfile.
  const ov_callbacks callbacks = {&memoryRead, &memorySeek, nullptr, &memoryTell};
  OggVorbis_File file;
  // Returning directly is right only here: a failed open leaves nothing to clear. From this point
  // on, errors go through ok so that ov_clear is reached.
  if (ov_open_callbacks(&stream, &file, nullptr, 0, callbacks) != 0)
    return fail(error, "Ogg Vorbis stream cannot be opened");
  const vorbis_info* info = ov_info(&file, -1);
  bool ok = info != nullptr;
  if (!ok) error = "Ogg Vorbis stream cannot be opened";
  if (ok && takeFormat) {
    if (info->channels < 1 || info->channels > 2 || info->rate < static_cast<long>(kMinSampleRate) ||
        info->rate > static_cast<long>(kMaxSampleRate)) {
      ok = fail(error, "Ogg Vorbis stream is not mono or stereo at a usable rate");
    } else {
      wave.channels = static_cast<std::uint16_t>(info->channels);
      wave.sampleRate = static_cast<std::uint32_t>(info->rate);
    }
  }
  // When the format was just taken from the stream this holds by itself; otherwise the caller must
  // have set channels and sampleRate before the call.
  if (ok && (info->channels != wave.channels || info->rate != static_cast<long>(wave.sampleRate)))
    ok = fail(error, "Ogg Vorbis stream does not match the wave's channels or rate");
  wave.samples.clear();
  char buffer[8192];
  int section = 0;
  while (ok) {
    // Asks for little-endian (0), two-byte (2), signed (1) samples, interleaved by channel. The
    // result is a byte count, 0 at the end or a negative error; section receives the index of the
    // chained stream the data came from.
    const long bytes = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section);
    if (bytes == 0) break;
    if (bytes < 0) {
      if (bytes == OV_HOLE) continue;  // a gap in the data: decoding goes on
      ok = fail(error, "Ogg Vorbis stream is damaged");
      break;
    }
    // A later chained stream may change the format: only the first counts.
    const vorbis_info* current = ov_info(&file, section);
    if (!current || current->channels != wave.channels) {
      ok = fail(error, "Ogg Vorbis stream changes its channels");
      break;
    }
    const std::size_t count = static_cast<std::size_t>(bytes) / 2;
    // Tested before appending, so samples never grows past the limit however long the compressed
    // stream decodes to. Such a stream is refused, not cut.
    if (wave.samples.size() + count > kMaxDecodedSamples) {
      ok = fail(error, "Ogg Vorbis stream too long");
      break;
    }
    // The bytes go through uint8_t because char may be signed. The pair 0x80, 0x01 must give
    // 0x0180 = 384; with a sign-extended low byte it would give -128.
    for (std::size_t i = 0; i < count; ++i)
      wave.samples.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(buffer[2 * i]) |
                                                       (static_cast<std::uint8_t>(buffer[2 * i + 1]) << 8)));
  }
  ov_clear(&file);
  // Drops an incomplete last frame, so that samples holds a whole number of frames.
  if (ok && wave.samples.size() % wave.channels != 0)
    wave.samples.resize(wave.samples.size() / wave.channels * wave.channels);
  if (ok && wave.samples.empty()) ok = fail(error, "Ogg Vorbis stream has no samples");
  return ok;
}

bool readVariable(Reader& in, Variable& v, std::string& error) {
  if (!in.name(v.name)) return fail(error, "bad variable name");
  const std::uint8_t scope = in.u8();
  // Matches the three zero bytes writeVariable puts after the scope; their values are ignored.
  in.skip(3);
  v.initial = in.f32();
  v.minimum = in.f32();
  v.maximum = in.f32();
  if (!in.ok()) return fail(error, "truncated variable");
  // Checked after ok(), because a failed read gives 0, which is a valid scope. The cast below
  // needs a value of 0 or 1.
  if (scope > 1) return fail(error, "bad variable scope");
  v.scope = static_cast<VariableScope>(scope);
  // The finite tests are needed beside the order test: a NaN bound compares false and would slip
  // through to std::clamp, which needs minimum <= maximum.
  if (!finite(v.initial) || !finite(v.minimum) || !finite(v.maximum) || v.minimum > v.maximum)
    return fail(error, "bad variable range");
  // An initial value outside the range is pulled in, not refused: 2 in a range of 0 to 1 becomes
  // 1.
  v.initial = std::clamp(v.initial, v.minimum, v.maximum);
  return true;
}

void writeVariable(Writer& out, const Variable& v) {
  out.name(v.name);
  out.u8(static_cast<std::uint8_t>(v.scope));
  out.u8(0);
  out.u8(0);
  out.u8(0);
  out.f32(v.initial);
  out.f32(v.minimum);
  out.f32(v.maximum);
}

}  // namespace

// Piecewise linear curve, held flat outside its ends; points must be sorted by x, which
// readSoundBank enforces. With points (0, 0) and (10, -20), x = 5 gives 0 + (-20 * 5) / 10 = -10,
// and x = 12 gives -20.
float Rpc::evaluate(float x) const {
  if (points.empty()) return 0.0f;
  if (x <= points.front().x) return points.front().y;
  if (x >= points.back().x) return points.back().y;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const CurvePoint& a = points[i - 1];
    const CurvePoint& b = points[i];
    // The first segment whose right end reaches x wins. Where two points share an x the curve
    // jumps: exactly there the earlier point's y counts, just above it the later one's. The span
    // test keeps the division away from zero.
    if (x <= b.x) {
      const float span = b.x - a.x;
      return span > 0.0f ? a.y + (b.y - a.y) * (x - a.x) / span : b.y;
    }
  }
  // Reached with sorted points when x is NaN, since every comparison above is then false.
  return points.back().y;
}

// Reads the header, then a table of fixed-size entries, and fetches each wave's data through its
// offset, counted from the start of the file. The reader's position thus stays in the table while
// the data is taken with at().
bool readWaveBank(const void* data, std::size_t size, WaveBank& out, std::string& error) {
  Reader in(data, size);
  char magic[4];
  if (!in.bytes(magic, 4) || std::memcmp(magic, kWaveBankMagic, 4) != 0) return fail(error, "not a wave bank");
  if (in.u32() != kVersion) return fail(error, "unknown wave bank version");
  if (!in.name(out.name)) return fail(error, "bad wave bank name");
  const std::uint32_t count = in.u32();
  if (!in.ok()) return fail(error, "truncated header");
  // Comes before the size test and the allocation, so a false count can neither overflow the
  // product nor reserve a huge table.
  if (count > kMaxWaves) return fail(error, "too many waves");
  if (count * kWaveEntrySize > in.size() - in.position()) return fail(error, "truncated wave table");
  out.waves.assign(count, Wave{});
  for (Wave& wave : out.waves) {
    if (!in.name(wave.name)) return fail(error, "bad wave name");
    const std::uint16_t format = in.u16();
    wave.channels = in.u16();
    wave.sampleRate = in.u32();
    const std::uint32_t offset = in.u32();
    const std::uint32_t length = in.u32();
    wave.loopStart = in.u32();
    wave.loopLength = in.u32();
    if (!in.ok()) return fail(error, "truncated wave entry");
    if (wave.channels < 1 || wave.channels > 2) return fail(error, "bad channel count");
    if (wave.sampleRate < kMinSampleRate || wave.sampleRate > kMaxSampleRate) return fail(error, "bad sample rate");
    // The order matters: offset > size must be ruled out before size - offset, which would
    // otherwise wrap. With size 100 and offset 90, length 10 passes and 11 fails. After this,
    // reading length bytes from in.at(offset) stays inside the data.
    if (offset > size || length > size - offset || length == 0) return fail(error, "wave data outside the file");
    const std::uint8_t* bytes = in.at(offset);
    if (format == static_cast<std::uint16_t>(WaveFormat::Pcm16)) {
      wave.format = WaveFormat::Pcm16;
      const std::size_t blockAlign = 2u * wave.channels;
      // A 16-bit stereo frame takes 4 bytes, so a length of 10 is refused.
      if (length % blockAlign != 0) return fail(error, "PCM data not a whole number of frames");
      wave.samples.resize(length / 2);
      for (std::size_t i = 0; i < wave.samples.size(); ++i)
        wave.samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    } else if (format == static_cast<std::uint16_t>(WaveFormat::OggVorbis)) {
      wave.format = WaveFormat::OggVorbis;
      // The channels and rate from the table are already in wave, and the stream has to agree with
      // them.
      if (!decodeVorbis(bytes, length, wave, error)) return false;
    } else {
      return fail(error, "unknown wave format");
    }
    // Must follow decoding, because an Ogg wave's length is known only from its samples. With 1000
    // frames and loopStart 900, a loopLength of 100 passes and 101 fails; 0 is accepted.
    const std::uint32_t frames = wave.frames();
    if (wave.loopStart >= frames || wave.loopLength > frames - wave.loopStart)
      return fail(error, "loop region outside the wave");
  }
  return true;
}

// Wave bank names and variables come before the cues, since each cue is checked against both
// lists. A cue's curves follow it directly, so cues vary in size and truncation is caught by ok()
// within each record.
bool readSoundBank(const void* data, std::size_t size, SoundBank& out, std::string& error) {
  Reader in(data, size);
  char magic[4];
  if (!in.bytes(magic, 4) || std::memcmp(magic, kSoundBankMagic, 4) != 0) return fail(error, "not a sound bank");
  if (in.u32() != kVersion) return fail(error, "unknown sound bank version");
  if (!in.name(out.name)) return fail(error, "bad sound bank name");
  const std::uint16_t waveBankCount = in.u16();
  const std::uint16_t variableCount = in.u16();
  const std::uint16_t cueCount = in.u16();
  // Padding after the three counts, written as zero and ignored here.
  in.u16();
  if (!in.ok()) return fail(error, "truncated header");
  if (waveBankCount > kMaxWaveBanks || variableCount > kMaxVariables || cueCount > kMaxCues)
    return fail(error, "too many entries");
  out.waveBanks.assign(waveBankCount, std::string());
  for (std::string& name : out.waveBanks)
    if (!in.name(name)) return fail(error, "bad wave bank name");
  out.variables.assign(variableCount, Variable{});
  for (std::size_t i = 0; i < out.variables.size(); ++i) {
    if (!readVariable(in, out.variables[i], error)) return false;
    for (const char* builtIn : kBuiltInCueVariables)
      if (out.variables[i].name == builtIn) return fail(error, "variable hides a built-in one");
    // Compares with earlier entries only, so each pair is checked once. The cost is quadratic but
    // bounded by kMaxVariables.
    for (std::size_t j = 0; j < i; ++j)
      if (out.variables[j].name == out.variables[i].name) return fail(error, "duplicate variable");
  }
  out.cues.assign(cueCount, Cue{});
  for (Cue& cue : out.cues) {
    if (!in.name(cue.name)) return fail(error, "bad cue name");
    cue.waveBank = in.u16();
    cue.wave = in.u16();
    cue.volumeDb = in.f32();
    cue.pitchSemitones = in.f32();
    cue.loopCount = in.u8();
    const std::uint8_t rpcCount = in.u8();
    in.u16();
    cue.fadeInMs = in.f32();
    cue.releaseMs = in.f32();
    if (!in.ok()) return fail(error, "truncated cue");
    // The index refers to this sound bank's own name list. cue.wave gets no check here, as the
    // list holds names and no wave counts.
    if (cue.waveBank >= out.waveBanks.size()) return fail(error, "cue names no wave bank");
    // NaN would pass the range comparisons, hence the finite tests. Fade-in and release may last
    // from 0 to 600000 ms, which is ten minutes.
    if (!finite(cue.volumeDb) || !finite(cue.pitchSemitones) || !finite(cue.fadeInMs) || !finite(cue.releaseMs) ||
        cue.fadeInMs < 0.0f || cue.releaseMs < 0.0f || cue.fadeInMs > 600000.0f || cue.releaseMs > 600000.0f)
      return fail(error, "bad cue value");
    if (rpcCount > kMaxRpcsPerCue) return fail(error, "too many curves");
    cue.rpcs.assign(rpcCount, Rpc{});
    for (Rpc& rpc : cue.rpcs) {
      if (!in.name(rpc.variable)) return fail(error, "bad curve variable");
      const std::uint8_t parameter = in.u8();
      const std::uint8_t pointCount = in.u8();
      in.u16();
      CurvePoint points[kMaxCurvePoints];
      // A curve occupies kMaxCurvePoints points on disk whatever its count, so all are read to
      // reach the next record; just the first pointCount are kept and checked.
      for (CurvePoint& p : points) {
        p.x = in.f32();
        p.y = in.f32();
      }
      if (!in.ok()) return fail(error, "truncated curve");
      if (parameter > 1) return fail(error, "bad curve parameter");
      rpc.parameter = static_cast<RpcParameter>(parameter);
      if (pointCount < 1 || pointCount > kMaxCurvePoints) return fail(error, "bad curve point count");
      rpc.points.assign(points, points + pointCount);
      for (std::size_t i = 0; i < rpc.points.size(); ++i) {
        if (!finite(rpc.points[i].x) || !finite(rpc.points[i].y)) return fail(error, "bad curve point");
        // Equal x values are allowed and make a step in the curve; falling ones would break the
        // segment search in Rpc::evaluate.
        if (i > 0 && rpc.points[i].x < rpc.points[i - 1].x) return fail(error, "curve points out of order");
      }
      // The name must be a built-in variable or one declared in this bank. A curve on a variable
      // from the global settings has to be declared here as well.
      bool known = false;
      for (const char* builtIn : kBuiltInCueVariables) known = known || rpc.variable == builtIn;
      for (const Variable& v : out.variables) known = known || rpc.variable == v.name;
      if (!known) return fail(error, "curve names an unknown variable");
    }
  }
  for (std::size_t i = 0; i < out.cues.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (out.cues[j].name == out.cues[i].name) return fail(error, "duplicate cue");
  return true;
}

bool readGlobalSettings(const void* data, std::size_t size, std::vector<Variable>& out, std::string& error) {
  Reader in(data, size);
  char magic[4];
  if (!in.bytes(magic, 4) || std::memcmp(magic, kGlobalsMagic, 4) != 0) return fail(error, "not global settings");
  if (in.u32() != kVersion) return fail(error, "unknown global settings version");
  const std::uint32_t count = in.u32();
  if (!in.ok()) return fail(error, "truncated header");
  if (count > kMaxVariables) return fail(error, "too many variables");
  out.assign(count, Variable{});
  for (Variable& v : out) {
    if (!readVariable(in, v, error)) return false;
    // The record format is shared with sound banks, where both scopes are allowed; here a
    // non-global entry refuses the whole file.
    if (v.scope != VariableScope::Global) return fail(error, "not a global variable");
  }
  return true;
}

// Walks the RIFF chunks until the first data chunk, converts it to 16-bit samples and stops there.
// Unknown chunks are skipped, and a format chunk has to come before the data.
bool readWav(const void* data, std::size_t size, Wave& out, std::string& error) {
  Reader in(data, size);
  char id[4];
  if (!in.bytes(id, 4) || std::memcmp(id, "RIFF", 4) != 0) return fail(error, "not a RIFF file");
  // The RIFF length is ignored; the bounds come from the real size of the buffer.
  in.u32();
  if (!in.bytes(id, 4) || std::memcmp(id, "WAVE", 4) != 0) return fail(error, "not a WAVE file");
  std::uint16_t format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
  bool haveFormat = false;
  while (in.ok() && in.position() < in.size()) {
    if (!in.bytes(id, 4)) break;
    const std::uint32_t length = in.u32();
    // Guarantees that the chunk lies inside the buffer, which the raw pointer from in.at(start)
    // and the sum start + length below rely on.
    if (!in.ok() || length > in.size() - in.position()) return fail(error, "chunk outside the file");
    const std::size_t start = in.position();
    if (std::memcmp(id, "fmt ", 4) == 0) {
      if (length < 16) return fail(error, "short format chunk");
      format = in.u16();
      channels = in.u16();
      rate = in.u32();
      // Byte rate and block alignment are skipped; the frame size is worked out from channels and
      // bits instead.
      in.u32();
      in.u16();
      bits = in.u16();
      if (format == 0xFFFE && length >= 40) {  // extensible: the sub-format's first word
        // The 8 bytes are the extension size, the valid bits and the channel mask. The
        // sub-format's first word then uses the same codes as a plain format field, 1 for PCM and
        // 3 for float.
        in.skip(8);
        format = in.u16();
      }
      haveFormat = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
      if (!haveFormat) return fail(error, "data before format");
      if (channels < 1 || channels > 2) return fail(error, "only mono and stereo");
      if (rate < kMinSampleRate || rate > kMaxSampleRate) return fail(error, "bad sample rate");
      const bool isFloat = format == 3 && bits == 32;
      const bool isPcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
      if (!isFloat && !isPcm) return fail(error, "unsupported sample format");
      const std::size_t bytesPerSample = bits / 8;
      // Rounds down to whole frames: 10 bytes of 16-bit stereo hold 5 samples, of which 4 are
      // kept. The format test above has ruled out zero for both divisors.
      const std::size_t count = length / bytesPerSample / channels * channels;
      if (count == 0) return fail(error, "no samples");
      if (count > kMaxDecodedSamples) return fail(error, "too many samples");
      out.samples.resize(count);
      const std::uint8_t* p = in.at(start);
      for (std::size_t i = 0; i < count; ++i, p += bytesPerSample) {
        float v = 0.0f;
        if (isFloat) {
          std::memcpy(&v, p, 4);
          if (!std::isfinite(v)) v = 0.0f;
        } else if (bits == 8) {
          // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -1.0 and 128 becomes 0.
          v = (static_cast<int>(p[0]) - 128) / 128.0f;
        } else if (bits == 16) {
          v = static_cast<std::int16_t>(p[0] | (p[1] << 8)) / 32768.0f;
        } else if (bits == 24) {
          // The three bytes fill the top of a 32-bit value so that their sign bit becomes its
          // sign; dividing by 256 brings back the 24-bit value exactly. Bytes 00 00 80 give
          // -8388608 and so -1.0.
          const std::int32_t s =
              static_cast<std::int32_t>((p[0] << 8) | (p[1] << 16) | (static_cast<std::uint32_t>(p[2]) << 24));
          v = static_cast<float>(s / 256) / 8388608.0f;
        } else {
          std::int32_t s;
          std::memcpy(&s, p, 4);
          v = static_cast<float>(s / 65536) / 32768.0f;
        }
        // The upper clamp is one step below 1.0, because 1.0 * 32768 does not fit in 16 bits. A
        // float of 1.0 or more thus becomes 32767, and -1.0 becomes -32768.
        out.samples[i] = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 32767.0f / 32768.0f) * 32768.0f));
      }
      out.channels = channels;
      out.sampleRate = rate;
      out.format = WaveFormat::Pcm16;
      out.loopStart = 0;
      out.loopLength = 0;
      return true;
    }
    std::size_t next = start + length;  // chunks are padded to an even size
    // The pad byte is not part of length: a chunk of 5 bytes starting at 20 ends at 25 and the
    // next starts at 26. A missing pad byte at the end of the file is tolerated.
    if ((length & 1u) != 0 && next < in.size()) ++next;
    // Set from the chunk's start, not from where reading stopped, so surplus bytes in a format
    // chunk are passed over.
    in.seek(next);
  }
  return fail(error, "no data chunk");
}

// The stream itself supplies channels and rate, so out needs no preparation. Only the decoded
// samples are stored; encoded is left as it was.
bool readVorbis(const void* data, std::size_t size, Wave& out, std::string& error) {
  if (!data) return fail(error, "no data");
  out.format = WaveFormat::OggVorbis;
  out.loopStart = 0;
  out.loopLength = 0;
  return decodeVorbis(static_cast<const std::uint8_t*>(data), size, out, error, true);
}

// Writes the table with zero offsets and lengths, then the wave data, and patches each entry once
// its place is known. Offsets count from the start of the file, as readWaveBank expects.
std::vector<std::uint8_t> writeWaveBank(const WaveBank& bank) {
  Writer out;
  out.bytes(kWaveBankMagic, 4);
  out.u32(kVersion);
  out.name(bank.name);
  out.u32(static_cast<std::uint32_t>(bank.waves.size()));
  std::vector<std::size_t> offsetFields;
  for (const Wave& wave : bank.waves) {
    out.name(wave.name);
    out.u16(static_cast<std::uint16_t>(wave.format));
    out.u16(wave.channels);
    out.u32(wave.sampleRate);
    // Remembers where the entry's offset field lies; its length field follows 4 bytes later.
    offsetFields.push_back(out.size());
    out.u32(0);
    out.u32(0);
    out.u32(wave.loopStart);
    out.u32(wave.loopLength);
  }
  for (std::size_t i = 0; i < bank.waves.size(); ++i) {
    const Wave& wave = bank.waves[i];
    const std::size_t start = out.size();
    // Ogg waves are written from encoded, which the caller must have filled, since decoding fills
    // samples alone. PCM waves are written from samples.
    if (wave.format == WaveFormat::OggVorbis) {
      out.bytes(wave.encoded.data(), wave.encoded.size());
    } else {
      for (std::int16_t s : wave.samples) out.u16(static_cast<std::uint16_t>(s));
    }
    out.patch32(offsetFields[i], static_cast<std::uint32_t>(start));
    out.patch32(offsetFields[i] + 4, static_cast<std::uint32_t>(out.size() - start));
  }
  // data() returns a reference, so without the move the whole buffer would be copied. The writer
  // is not used afterwards.
  return std::move(out.data());
}

// Checks nothing itself: the counts are narrowed to 16 bits, or 8 for curves per cue, so the bank
// must keep to the limits readSoundBank enforces.
std::vector<std::uint8_t> writeSoundBank(const SoundBank& bank) {
  Writer out;
  out.bytes(kSoundBankMagic, 4);
  out.u32(kVersion);
  out.name(bank.name);
  out.u16(static_cast<std::uint16_t>(bank.waveBanks.size()));
  out.u16(static_cast<std::uint16_t>(bank.variables.size()));
  out.u16(static_cast<std::uint16_t>(bank.cues.size()));
  out.u16(0);
  for (const std::string& name : bank.waveBanks) out.name(name);
  for (const Variable& v : bank.variables) writeVariable(out, v);
  for (const Cue& cue : bank.cues) {
    out.name(cue.name);
    out.u16(cue.waveBank);
    out.u16(cue.wave);
    out.f32(cue.volumeDb);
    out.f32(cue.pitchSemitones);
    out.u8(cue.loopCount);
    out.u8(static_cast<std::uint8_t>(cue.rpcs.size()));
    out.u16(0);
    out.f32(cue.fadeInMs);
    out.f32(cue.releaseMs);
    for (const Rpc& rpc : cue.rpcs) {
      out.name(rpc.variable);
      out.u8(static_cast<std::uint8_t>(rpc.parameter));
      out.u8(static_cast<std::uint8_t>(std::min(rpc.points.size(), kMaxCurvePoints)));
      out.u16(0);
      // Unused slots are filled with (0, 0) to keep the curve record at its fixed size; the count
      // written above tells the reader how many points are real.
      for (std::size_t i = 0; i < kMaxCurvePoints; ++i) {
        const CurvePoint p = i < rpc.points.size() ? rpc.points[i] : CurvePoint{0.0f, 0.0f};
        out.f32(p.x);
        out.f32(p.y);
      }
    }
  }
  return std::move(out.data());
}

std::vector<std::uint8_t> writeGlobalSettings(const std::vector<Variable>& variables) {
  Writer out;
  out.bytes(kGlobalsMagic, 4);
  out.u32(kVersion);
  out.u32(static_cast<std::uint32_t>(variables.size()));
  for (const Variable& v : variables) writeVariable(out, v);
  return std::move(out.data());
}

std::vector<std::uint8_t> writeWav(const Wave& wave) {
  Writer out;
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(wave.samples.size() * 2);
  out.bytes("RIFF", 4);
  // The RIFF length leaves out its own 8-byte start, so the 44-byte header counts as 36. 100
  // stereo frames make 400 data bytes and a value of 436.
  out.u32(36 + dataBytes);
  out.bytes("WAVE", 4);
  out.bytes("fmt ", 4);
  out.u32(16);
  out.u16(1);
  out.u16(wave.channels);
  out.u32(wave.sampleRate);
  // Bytes per second: 44100 Hz stereo gives 44100 * 2 * 2 = 176400, with 4 bytes per frame in the
  // next field.
  out.u32(wave.sampleRate * 2u * wave.channels);
  out.u16(static_cast<std::uint16_t>(2 * wave.channels));
  out.u16(16);
  out.bytes("data", 4);
  out.u32(dataBytes);
  for (std::int16_t s : wave.samples) out.u16(static_cast<std::uint16_t>(s));
  return std::move(out.data());
}

// Feeds the samples to libvorbis in chunks, takes finished blocks out as packets and packs those
// into Ogg pages appended to the result. An empty result means that libvorbis refused the
// combination of channels, rate and quality.
std::vector<std::uint8_t> encodeVorbis(const Wave& wave, float quality) {
  const std::vector<std::int16_t>& samples = wave.samples;
  const int channels = wave.channels;
  const long rate = static_cast<long>(wave.sampleRate);
  std::vector<std::uint8_t> out;
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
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
  // Copies at once, because a page points into the stream's own buffers, which the next libogg
  // call may change.
  auto write = [&out](const ogg_page& p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  ogg_packet header, headerComment, headerCode;
  vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
  // The three header packets must come first and in this order. The flush after them closes their
  // last page, so that audio starts on a new one as the Ogg Vorbis format demands.
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &headerComment);
  ogg_stream_packetin(&stream, &headerCode);
  while (ogg_stream_flush(&stream, &page) != 0) write(page);

  const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
  std::size_t done = 0;
  bool end = false;
  while (!end) {
    // 2500 frames go in as 1024, 1024 and 452, followed by a chunk of 0 that signals the end.
    const std::size_t chunk = std::min<std::size_t>(1024, frames - done);
    if (chunk == 0) {
      // Zero frames tells libvorbis that the input is complete, so it releases what it still holds
      // and marks the last packet as the end of the stream.
      vorbis_analysis_wrote(&dsp, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(chunk));
      // Splits interleaved samples into one float array per channel: in stereo, frame 3 of channel
      // 1 comes from samples[7].
      for (std::size_t i = 0; i < chunk; ++i)
        for (int c = 0; c < channels; ++c)
          buffer[c][i] =
              samples[(done + i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] / 32768.0f;
      vorbis_analysis_wrote(&dsp, static_cast<int>(chunk));
      done += chunk;
    }
    // One chunk may yield no block or several, so blocks are drawn until libvorbis needs more
    // input.
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      // No packet is taken here because the bitrate manager hands packets out through the flush
      // loop below.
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
    // Normally the page with the end mark has already ended the loop. If none came, the rest is
    // flushed and the loop is ended here, as further rounds would only see empty chunks.
    if (chunk == 0 && !end) {
      while (ogg_stream_flush(&stream, &page) != 0) write(page);
      end = true;
    }
  }
  // The info structure goes last, because the block and the encoder state refer to it while they
  // are being cleared.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

}  // namespace xact3bank
