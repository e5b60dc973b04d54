// The null device's shader check: the GLSL goes through glslang's GLSL
// front end (OpenGL 4.5 core rules), which needs no context, so a shader
// that the OpenGL device would refuse is refused here too.
#include <mutex>
#include <string>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

namespace d3d9::detail {

bool checkGLSL(bool vertex, const std::string& source, std::string* log) {
  static std::once_flag once;
  static std::mutex mutex;
  std::call_once(once, [] { glslang::InitializeProcess(); });
  std::lock_guard<std::mutex> lock(mutex);
  const std::string text = source.find("#version") == std::string::npos ? "#version 450 core\n" + source : source;
  const EShLanguage stage = vertex ? EShLangVertex : EShLangFragment;
  glslang::TShader shader(stage);
  const char* strings = text.c_str();
  const int length = static_cast<int>(text.size());
  shader.setStringsWithLengths(&strings, &length, 1);
  // Plain GLSL for an OpenGL driver (no SPIR-V target: its extra rules,
  // such as locations on every uniform, do not apply).
  shader.setEnvInput(glslang::EShSourceGlsl, stage, glslang::EShClientNone, 0);
  if (shader.parse(GetDefaultResources(), 450, ECoreProfile, false, false, EShMsgDefault)) return true;
  if (log) *log = shader.getInfoLog();
  return false;
}

}  // namespace d3d9::detail
