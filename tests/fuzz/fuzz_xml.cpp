// Fuzz target of the configuration text reader and writer.
//
// The input is a configuration file's bytes (UTF-16LE with FF FE, else one
// byte per character). It is read, copied, written and read again; the
// values it yields are then put into a fresh tree under plain names, and that
// tree must read back with exactly the values the writer promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "platform/win32/textcodec.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void collectValues(const Trov::XMLNode& root, std::vector<std::wstring>& values) {
  std::vector<const Trov::XMLNode*> work{&root};
  while (!work.empty() && values.size() < 64) {
    const Trov::XMLNode* node = work.back();
    work.pop_back();
    for (const auto* p : node->getProperties()) values.push_back(p->getValue());
    for (const auto* a : node->getAttributes()) {
      values.push_back(a->getName());
      values.push_back(a->getValue());
    }
    values.push_back(node->getName());
    for (const auto* c : node->getChildren()) work.push_back(c);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  const std::wstring text = win32::decodeTextFile(data, size);

  Trov::XMLNode tree;
  if (!tree.load(text, 1)) return 0;

  // Whatever was read can be copied, written and read again.
  const Trov::XMLNode copy(tree);
  const std::wstring written = copy.toText();
  Trov::XMLNode again;
  check(again.load(written, 1));
  check(again.getName() == tree.getName() || tree.getName().empty() ||
        tree.getName().find_first_of(L" =\"<>/") != std::wstring::npos ||
        tree.getName().find(L"<!--") != std::wstring::npos);

  // The values under plain names read back exactly (attribute values always,
  // property values unless the writer reports them lossy).
  std::vector<std::wstring> values;
  collectValues(tree, values);
  Trov::XMLNode fresh(L"ROOT");
  for (std::size_t i = 0; i < values.size(); ++i) {
    fresh.addProperty(new Trov::XMLProperty(values[i]));
    fresh.addAttribute(new Trov::XMLAttribute(L"A" + std::to_wstring(i), values[i]));
  }
  fresh.addChild(new Trov::XMLNode(L"CHILD"));
  Trov::XMLNode back;
  check(back.load(fresh.toText(), 1));
  check(back.getName() == L"ROOT");
  check(back.getPropertyCount() == static_cast<int>(values.size()));
  check(back.getAttributes().size() == values.size());
  check(back.getChildCount(L"CHILD") == 1);
  for (std::size_t i = 0; i < values.size(); ++i) {
    bool lossy = false;
    const std::wstring encoded = Trov::XMLProperty::encodeValue(values[i], &lossy);
    if (!lossy) check(back.getProperty(static_cast<int>(i))->getValue() == values[i]);
    check(back.getAttributes()[i]->getName() == L"A" + std::to_wstring(i));
    check(back.getAttributes()[i]->getValue() == values[i]);
  }

  // A node taken out of the tree keeps all it read when it is moved and the
  // node it came from is deleted.
  if (Trov::XMLNode* first = tree.getChild(L"", 0)) {
    const std::wstring before = first->toText();
    tree.removeChild(first);
    Trov::XMLNode moved(std::move(*first));
    delete first;
    check(moved.toText() == before);
  }
  return 0;
}
