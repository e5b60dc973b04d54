// layercheck <source root>: prints every layering violation of the tree, one
// per line, and exits 1 when there is any.
#include <iostream>

#include "tools/layercheck/LayerCheck.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: layercheck <source root>\n";
    return 2;
  }
  const auto violations = layercheck::checkTree(argv[1]);
  for (const auto& v : violations) std::cout << layercheck::format(v) << "\n";
  if (!violations.empty()) {
    std::cout << violations.size() << " layering violation(s); the rules are in docs/conventions.md\n";
    return 1;
  }
  std::cout << "layers ok\n";
  return 0;
}
