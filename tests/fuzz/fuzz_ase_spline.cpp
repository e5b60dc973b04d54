// Fuzz target of the spline import from ASCII scene exports ("ASE"): the
// "*SHAPE_VERTEX_KNOT" lines of a file named by a spline's
// "CREATE_FROM_ASE".
//
// The input is the export file; when it holds a zero byte, the text before
// it is the "SPLINE" node (its "CREATE_FROM_ASE" is set to the file) and the
// bytes after it are the file. The spline is then queried like any other:
// along its length, for the nearest point, copied and reloaded (which reads
// the file again and must give the same points).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/spline/Spline.h"
#include "platform/win32/textcodec.h"
#include "tests/fuzz/ScratchFolder.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  const fuzzsupport::TextAndBytes parts = fuzzsupport::splitAtZero(data, size);
  Trov::XMLNode node;
  if (parts.byteCount > 0 || parts.textSize < size) {
    fuzzsupport::writeScratchFile("spline.ase", parts.bytes, parts.byteCount);
    if (!node.load(win32::decodeTextFile(data, parts.textSize), 1)) return 0;
  } else {
    fuzzsupport::writeScratchFile("spline.ase", data, size);
    node.load(L"<SPLINE NAME=\"ase\" ASE_FAKTOR=\"1 1 1\" ASE_DISPLACE=\"0 0 0\"/>", 1);
  }
  // Sources of an average may name the file too.
  fuzzsupport::pointToScratch(node, "spline.ase");
  if (Trov::XMLAttribute* a = node.getAttribute(L"CREATE_FROM_ASE")) {
    a->setValue(fuzzsupport::scratchPath("spline.ase"));
  } else {
    node.addAttribute(new Trov::XMLAttribute(L"CREATE_FROM_ASE", fuzzsupport::scratchPath("spline.ase")));
  }
  Trov::Spline spline(node);
  const float length = spline.getLength();
  for (float t : {-0.5f, 0.0f, 0.5f, 1.75f, 1.0e9f}) {
    (void)spline.getPointAtParam(t);
    (void)spline.getParamAtDistance(t * length);
  }
  float along = 0, from = 0;
  spline.getNearestDistance(D3DXVECTOR3(1, 2, 3), along, from, 10.0f);
  const Trov::Spline copy = spline.copy();
  check(copy.getControlPoints().size() == spline.getControlPoints().size());
  const std::size_t points = spline.getControlPoints().size();
  spline.reload();
  check(spline.getControlPoints().size() == points);
  return 0;
}
