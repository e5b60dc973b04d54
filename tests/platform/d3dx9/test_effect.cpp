// The effect front end and effect objects on the null device: parsing,
// descriptions, parameters and their values, passes and the states they
// set, the compiled form, pools and errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9effect.h"
#include "tests/platform/d3d9/d3d9_test_util.h"
#include "tests/platform/d3dx9/effect_test_util.h"

using d3d9test::Ref;

namespace {

// Copies the buffer's characters up to the first NUL, so the result outlives the buffer. A null
// buffer gives an empty string, which lets callers pass the error buffer of a call that produced
// no messages.
std::string text(ID3DXBuffer* b) {
  return b ? std::string(static_cast<const char*>(b->GetBufferPointer())) : std::string();
}

// Base for the tests on the null device. GoogleTest builds a new fixture object for each test, so
// the device, the include files and errors_ start fresh; what the effect compiler remembers
// between compiles does not live here. Tests compile through create() and stream errors_ into
// their assertions, so a failed compile prints its reason.
class EffectTest : public ::testing::Test {
 protected:
  // An ASSERT that fails here ends SetUp with a fatal failure, and GoogleTest then skips the test
  // body, so the tests can use dev_ without checking it.
  void SetUp() override {
    *d3d_.put() = d3d9::createNullDirect3D();
    D3DPRESENT_PARAMETERS pp = d3d9test::presentParameters(32, 32);
    ASSERT_EQ(D3D_OK,
              d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, dev_.put()));
    // The map stands in for files on disk: an #include is looked up by name here. The second line
    // of bad.fxh is the broken one, which is why the ErrorInInclude case expects a message at
    // bad.fxh(2.
    include_.files["common.fxh"] = fxtest::kCommonInclude;
    include_.files["bad.fxh"] = "float4 ok;\nthis is bad;\n";
  }
  // Compiles src against include_ with flags 0. The length is passed explicitly, so the text is
  // not measured by its terminator. errors_ is overwritten on success too, and its text is copied
  // out because the error buffer is released when this returns. macros, if given, must end with a
  // pair of null pointers.
  HRESULT create(const std::string& src, Ref<ID3DXEffect>& fx, const D3DXMACRO* macros = nullptr,
                 ID3DXEffectPool* pool = nullptr) {
    Ref<ID3DXBuffer> errors;
    HRESULT hr = D3DXCreateEffect(dev_.get(), src.data(), static_cast<UINT>(src.size()), macros, &include_, 0, pool,
                                  fx.put(), errors.put());
    errors_ = text(errors.get());
    return hr;
  }
  // Declared before dev_, so it is destroyed after it: members go in reverse order.
  Ref<IDirect3D9> d3d_;
  Ref<IDirect3DDevice9> dev_;
  // Serves the includes from its files map and counts opens and closes. Tests compare the two
  // counters with each other, not with fixed numbers, so they hold however many includes a source
  // has.
  fxtest::MapInclude include_;
  // Holds the messages of the latest create() only; an earlier call's text is gone.
  std::string errors_;
};

// Walks down by handles, from effect to technique to pass to annotation, and reaches the same
// objects by index and by name, so the two kinds of lookup must agree. The expected counts and
// names describe fxtest::kFullEffect and change with it.
TEST_F(EffectTest, DescribesTechniquesPassesAndAnnotations) {
  Ref<ID3DXEffect> fx;
  ASSERT_EQ(D3D_OK, create(fxtest::kFullEffect, fx)) << errors_;
  // A successful compile must also close the includes it opened.
  EXPECT_EQ(include_.opens, include_.closes);
  D3DXEFFECT_DESC ed{};
  ASSERT_EQ(D3D_OK, fx->GetDesc(&ed));
  EXPECT_EQ(2u, ed.Techniques);
  EXPECT_EQ(12u, ed.Parameters);

  D3DXHANDLE main = fx->GetTechnique(0);
  ASSERT_NE(nullptr, main);
  // With two techniques the valid indices are 0 and 1, so 2 is the first past the end and must
  // give a null handle.
  EXPECT_EQ(nullptr, fx->GetTechnique(2));
  D3DXTECHNIQUE_DESC td{};
  ASSERT_EQ(D3D_OK, fx->GetTechniqueDesc(main, &td));
  EXPECT_STREQ("Main", td.Name);
  EXPECT_EQ(2u, td.Passes);
  EXPECT_EQ(2u, td.Annotations);
  EXPECT_EQ(main, fx->GetTechniqueByName("Main"));
  LPCSTR kind = nullptr;
  ASSERT_EQ(D3D_OK, fx->GetString(fx->GetAnnotationByName(main, "Kind"), &kind));
  EXPECT_STREQ("main", kind);
  INT order = 0;
  // Index 1 is the second annotation. Kind was fetched by name above, so both ways of reaching an
  // annotation are covered.
  EXPECT_EQ(D3D_OK, fx->GetInt(fx->GetAnnotation(main, 1), &order));
  EXPECT_EQ(1, order);

  D3DXHANDLE p0 = fx->GetPass(main, 0);
  D3DXPASS_DESC pd{};
  ASSERT_EQ(D3D_OK, fx->GetPassDesc(p0, &pd));
  EXPECT_STREQ("P0", pd.Name);
  EXPECT_EQ(2u, pd.Annotations);
  FLOAT sx = 0, sy = 0;
  // Annotations are read with the ordinary value getters: the annotation's handle goes where a
  // parameter's would.
  EXPECT_EQ(D3D_OK, fx->GetFloat(fx->GetAnnotationByName(p0, "fScaleX"), &sx));
  EXPECT_EQ(D3D_OK, fx->GetFloat(fx->GetAnnotationByName(p0, "fScaleY"), &sy));
  EXPECT_FLOAT_EQ(0.5f, sx);
  EXPECT_FLOAT_EQ(0.25f, sy);
  EXPECT_EQ(p0, fx->GetPassByName(main, "P0"));

  D3DXTECHNIQUE_DESC flat{};
  ASSERT_EQ(D3D_OK, fx->GetTechniqueDesc(fx->GetTechnique(1), &flat));
  EXPECT_STREQ("Flat", flat.Name);
  D3DXPASS_DESC unnamed{};
  ASSERT_EQ(D3D_OK, fx->GetPassDesc(fx->GetPass(fx->GetTechnique(1), 0), &unnamed));
  // A pass declared without a name reports a null pointer, not an empty string, so callers must
  // check before printing it.
  EXPECT_EQ(nullptr, unnamed.Name);
}

// Row i of the table is compared with parameter i, so the rows must stay in the order in which
// kFullEffect declares its parameters; a new parameter there needs a row here and a new count in
// the tests that check it.
TEST_F(EffectTest, DescribesParametersAsDirect3DDoes) {
  Ref<ID3DXEffect> fx;
  ASSERT_EQ(D3D_OK, create(fxtest::kFullEffect, fx)) << errors_;
  struct Expect {
    const char* name;
    // nullptr means no semantic is declared; the description must then hold a null pointer and not
    // an empty string.
    const char* semantic;
    D3DXPARAMETER_CLASS cls;
    D3DXPARAMETER_TYPE type;
    // elements is 0 for a parameter that is no array and 1 for an array of one, as g_Color and
    // g_Lights show. bytes covers the whole parameter with all its elements.
    UINT rows, columns, elements, annotations, members, flags, bytes;
  };
  // Sizes follow from four bytes per component: g_Bones has 4 rows, 3 columns and 2 elements, so 4
  // * 3 * 2 * 4 = 96. Strings, textures and samplers count as 4 bytes each. g_Lights has one
  // element because no LIGHTS macro is passed here; MacrosChangeTheEffect raises it to 4.
  const Expect table[] = {
      {"g_ViewProj", "VIEWPROJECTION", D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT, 4, 4, 0, 0, 0, D3DX_PARAMETER_SHARED, 64},
      {"g_World", "WORLD", D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT, 4, 4, 0, 2, 0, 0, 64},
      {"g_Bones", nullptr, D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 3, 2, 0, 0, 0, 96},
      {"g_Color", "DIFFUSE", D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 0, 0, 0, 0, 16},
      {"g_Scale", nullptr, D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1, 0, 0, 0, 0, 4},
      {"g_Count", nullptr, D3DXPC_SCALAR, D3DXPT_INT, 1, 1, 0, 0, 0, 0, 4},
      {"g_Flag", nullptr, D3DXPC_SCALAR, D3DXPT_BOOL, 1, 1, 0, 0, 0, 0, 4},
      {"g_Lights", nullptr, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 1, 0, 0, 0, 16},
      {"g_Material", nullptr, D3DXPC_STRUCT, D3DXPT_VOID, 0, 0, 0, 0, 2, 0, 20},
      {"g_Name", nullptr, D3DXPC_OBJECT, D3DXPT_STRING, 1, 1, 0, 0, 0, 0, 4},
      {"g_Texture", nullptr, D3DXPC_OBJECT, D3DXPT_TEXTURE, 1, 1, 0, 1, 0, 0, 4},
      {"g_Sampler", nullptr, D3DXPC_OBJECT, D3DXPT_SAMPLER2D, 1, 1, 0, 0, 0, 0, 4},
  };
  for (UINT i = 0; i < std::size(table); ++i) {
    const Expect& e = table[i];
    // Adds the parameter's name to failure messages, since the checks below would otherwise not
    // tell which row failed.
    SCOPED_TRACE(e.name);
    D3DXHANDLE h = fx->GetParameter(nullptr, i);
    // Leaves the whole test at the first missing parameter, because the calls below need a valid
    // handle.
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(h, fx->GetParameterByName(nullptr, e.name));
    D3DXPARAMETER_DESC d{};
    ASSERT_EQ(D3D_OK, fx->GetParameterDesc(h, &d));
    EXPECT_STREQ(e.name, d.Name);
    if (e.semantic) EXPECT_STREQ(e.semantic, d.Semantic);
    else EXPECT_EQ(nullptr, d.Semantic);
    EXPECT_EQ(e.cls, d.Class);
    EXPECT_EQ(e.type, d.Type);
    EXPECT_EQ(e.rows, d.Rows);
    EXPECT_EQ(e.columns, d.Columns);
    EXPECT_EQ(e.elements, d.Elements);
    EXPECT_EQ(e.annotations, d.Annotations);
    EXPECT_EQ(e.members, d.StructMembers);
    EXPECT_EQ(e.flags, d.Flags);
    EXPECT_EQ(e.bytes, d.Bytes);
    // Name pointers stay the same for the effect's life.
    D3DXPARAMETER_DESC again{};
    fx->GetParameterDesc(h, &again);
    EXPECT_EQ(d.Name, again.Name);
  }
  // The table has 12 rows, indices 0 to 11, so 12 is the first index past the end.
  EXPECT_EQ(nullptr, fx->GetParameter(nullptr, 12));
  // The semantic is declared as WORLD and asked for in lower case, so this lookup must ignore
  // case. Index 1 is g_World.
  EXPECT_EQ(fx->GetParameter(nullptr, 1), fx->GetParameterBySemantic(nullptr, "world"));
  // A dotted path and a member index must lead to the same handle; power is the second member of
  // the struct, index 1.
  D3DXHANDLE power = fx->GetParameterByName(nullptr, "g_Material.power");
  ASSERT_NE(nullptr, power);
  EXPECT_EQ(power, fx->GetParameter(fx->GetParameterByName(nullptr, "g_Material"), 1));
  // An element has a handle of its own, the same one through GetParameterElement and through a
  // bracketed name. g_Bones has two elements, so [1] is the last and [2] gives null.
  D3DXHANDLE bone1 = fx->GetParameterElement(fx->GetParameterByName(nullptr, "g_Bones"), 1);
  ASSERT_NE(nullptr, bone1);
  EXPECT_EQ(bone1, fx->GetParameterByName(nullptr, "g_Bones[1]"));
  EXPECT_EQ(nullptr, fx->GetParameterByName(nullptr, "g_Bones[2]"));
  EXPECT_EQ(nullptr, fx->GetParameterByName(nullptr, "nothing"));
  // Asked again, from one buffer that held another name each time: the name
  // decides, not where it lies.
  char buffer[32];
  // By round 1 each name has been looked up before, and a different name has lain at the same
  // address in between. A lookup that remembered the pointer instead of the characters would
  // answer g_Bones[1] with the result for another name. The longest name takes 17 bytes with its
  // terminator, so it fits in the buffer.
  for (int round = 0; round < 2; ++round) {
    std::strcpy(buffer, "g_Bones[1]");
    EXPECT_EQ(bone1, fx->GetParameterByName(nullptr, buffer));
    std::strcpy(buffer, "g_Material.power");
    EXPECT_EQ(power, fx->GetParameterByName(nullptr, buffer));
    std::strcpy(buffer, "nothing");
    EXPECT_EQ(nullptr, fx->GetParameterByName(nullptr, buffer));
  }
}

// Names are passed where a handle is expected, which D3DX allows: a D3DXHANDLE is a string
// pointer, and the effect tells the two apart. The steps build on each other, as later checks rely
// on values set or left alone earlier.
TEST_F(EffectTest, KeepsDefaultsAndConvertsBetweenTypes) {
  Ref<ID3DXEffect> fx;
  ASSERT_EQ(D3D_OK, create(fxtest::kFullEffect, fx)) << errors_;
  D3DXVECTOR4 c;
  ASSERT_EQ(D3D_OK, fx->GetVector("g_Color", &c));
  EXPECT_FLOAT_EQ(0.5f, c.y);
  EXPECT_FLOAT_EQ(0.25f, c.z);
  FLOAT scale = 0;
  EXPECT_EQ(D3D_OK, fx->GetFloat("g_Scale", &scale));
  EXPECT_FLOAT_EQ(2.0f, scale);
  BOOL flag = FALSE;
  EXPECT_EQ(D3D_OK, fx->GetBool("g_Flag", &flag));
  EXPECT_TRUE(flag);
  LPCSTR name = nullptr;
  EXPECT_EQ(D3D_OK, fx->GetString("g_Name", &name));
  EXPECT_STREQ("hello", name);

  // Storing a float in an int parameter cuts off the fraction: 7.9 becomes 7, not 8.
  EXPECT_EQ(D3D_OK, fx->SetFloat("g_Count", 7.9f));
  INT count = 0;
  EXPECT_EQ(D3D_OK, fx->GetInt("g_Count", &count));
  EXPECT_EQ(7, count);
  // The other direction converts the value as well: 3 is read back as 3.0f, not as the float that
  // has the bits of the integer 3.
  EXPECT_EQ(D3D_OK, fx->SetInt("g_Scale", 3));
  EXPECT_EQ(D3D_OK, fx->GetFloat("g_Scale", &scale));
  EXPECT_FLOAT_EQ(3.0f, scale);

  // Entry (r, k) holds 4r + k, so all sixteen differ and a swapped pair shows: _12 is 1 while _21
  // is 4.
  D3DXMATRIX m;
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) m.m[r][k] = static_cast<float>(r * 4 + k);
  EXPECT_EQ(D3D_OK, fx->SetMatrix("g_World", &m));
  D3DXMATRIX back, t;
  EXPECT_EQ(D3D_OK, fx->GetMatrix("g_World", &back));
  // Set and get must return the same bits, although g_World is column-major: the packing must not
  // show in the matrix calls.
  EXPECT_EQ(0, std::memcmp(&m, &back, sizeof m));
  EXPECT_EQ(D3D_OK, fx->SetMatrixTranspose("g_World", &m));
  EXPECT_EQ(D3D_OK, fx->GetMatrix("g_World", &t));
  // After the transposed set, _21 holds what was _12, so it reads 1 where a plain set would leave
  // 4.
  EXPECT_FLOAT_EQ(m._12, t._21);
  float raw[16];
  // The raw value is laid out row by row, four floats a row, so raw[4] is the first entry of the
  // second row, _21. It agrees with GetMatrix above and reads 1.
  EXPECT_EQ(D3D_OK, fx->GetValue("g_World", raw, sizeof raw));
  EXPECT_FLOAT_EQ(m._12, raw[4]);
  // Raw bytes shorter than the parameter set its first words.
  const float two[2] = {9, 8};
  // Eight of the sixteen bytes are given: x becomes 9 and y becomes 8, while z keeps its default
  // of 0.25.
  EXPECT_EQ(D3D_OK, fx->SetValue("g_Color", two, sizeof two));
  EXPECT_EQ(D3D_OK, fx->GetVector("g_Color", &c));
  EXPECT_FLOAT_EQ(8.0f, c.y);
  EXPECT_FLOAT_EQ(0.25f, c.z);

  // g_Lights has one element, so one vector fits, and a count of two is refused instead of being
  // cut to fit.
  const D3DXVECTOR4 lights[1] = {D3DXVECTOR4(1, 2, 3, 4)};
  EXPECT_EQ(D3D_OK, fx->SetVectorArray("g_Lights", lights, 1));
  EXPECT_EQ(D3DERR_INVALIDCALL, fx->SetVectorArray("g_Lights", lights, 2));
  // A matrix or a texture set on a vector parameter and a name that does not exist all give the
  // same error code.
  EXPECT_EQ(D3DERR_INVALIDCALL, fx->SetMatrix("g_Color", &m));
  EXPECT_EQ(D3DERR_INVALIDCALL, fx->SetTexture("g_Color", nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL, fx->SetFloat("nothing", 1.0f));
}

TEST_F(EffectTest, TexturesAreHeldWhileSet) {
  Ref<ID3DXEffect> fx;
  ASSERT_EQ(D3D_OK, create(fxtest::kFullEffect, fx)) << errors_;
  Ref<IDirect3DTexture9> tex;
  ASSERT_EQ(D3D_OK, dev_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex.put(), nullptr));
  ASSERT_EQ(D3D_OK, fx->SetTexture("g_Texture", tex.get()));
  // The pair leaves the count as it was and serves to read it: Release returns what remains. With
  // our reference and the effect's that is 2, and the added 1 makes the expected 3.
  tex->AddRef();
  EXPECT_EQ(3u, tex->Release() + 1);  // ours, the effect's, and the one just added
  IDirect3DBaseTexture9* got = nullptr;
  ASSERT_EQ(D3D_OK, fx->GetTexture("g_Texture", &got));
  EXPECT_EQ(tex.get(), got);
  // GetTexture added a reference for the caller. Without this Release the last check would see 2
  // instead of 1.
  got->Release();
  // Setting null must drop the effect's reference, so the texture is left with ours alone.
  ASSERT_EQ(D3D_OK, fx->SetTexture("g_Texture", nullptr));
  tex->AddRef();
  EXPECT_EQ(1u, tex->Release());
}

// Follows one full Begin to End run. Values and a cull mode are set first, the device is read back
// inside pass 0, a change is committed, pass 1 follows, and after End the device must look as it
// did before Begin. The order matters, because many checks compare with what an earlier step left.
TEST_F(EffectTest, PassesSetStatesShadersAndConstantsAndEndRestores) {
  Ref<ID3DXEffect> fx;
  ASSERT_EQ(D3D_OK, create(fxtest::kFullEffect, fx)) << errors_;
  Ref<IDirect3DTexture9> tex;
  ASSERT_EQ(D3D_OK, dev_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex.put(), nullptr));
  fx->SetTexture("g_Texture", tex.get());
  D3DXMATRIX world;
  // Zeroes the matrix first, as D3DXMATRIX's default constructor sets nothing. The four entries
  // then make columns that can be told from rows: the first column is 1, 5, 0, 0 and the first row
  // is 1, 2, 0, 0.
  std::memset(&world, 0, sizeof world);
  world._11 = 1;
  world._12 = 2;
  world._21 = 5;
  world._44 = 1;
  fx->SetMatrix("g_World", &world);
  // Differs from the D3DCULL_NONE that pass 0 sets, and also from the device default, D3DCULL_CCW.
  // Finding it after End therefore shows that the caller's value came back, not a default.
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);

  UINT passes = 0;
  ASSERT_EQ(D3D_OK, fx->SetTechnique("Main"));
  // With flags 0 Begin saves the device state that End puts back; the checks at the end of the
  // test depend on it.
  ASSERT_EQ(D3D_OK, fx->Begin(&passes, 0));
  EXPECT_EQ(2u, passes);
  ASSERT_EQ(D3D_OK, fx->BeginPass(0));
  DWORD v = 0;
  dev_->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(1u, v);
  dev_->GetRenderState(D3DRS_SRCBLEND, &v);
  EXPECT_EQ(static_cast<DWORD>(D3DBLEND_SRCALPHA), v);
  dev_->GetRenderState(D3DRS_CULLMODE, &v);
  EXPECT_EQ(static_cast<DWORD>(D3DCULL_NONE), v);
  dev_->GetSamplerState(0, D3DSAMP_MINFILTER, &v);
  EXPECT_EQ(static_cast<DWORD>(D3DTEXF_LINEAR), v);
  dev_->GetSamplerState(0, D3DSAMP_ADDRESSU, &v);
  EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_CLAMP), v);
  IDirect3DBaseTexture9* bound = nullptr;
  // The device's getters add a reference, so what they return is released. The null check keeps a
  // failed expectation from turning into a crash.
  dev_->GetTexture(0, &bound);
  EXPECT_EQ(tex.get(), bound);
  if (bound) bound->Release();
  IDirect3DVertexShader9* vs = nullptr;
  dev_->GetVertexShader(&vs);
  EXPECT_NE(nullptr, vs);
  if (vs) vs->Release();

  // g_World is column-major: its first register is the first column.
  std::string glsl = d3dx9::passShaderGLSL(fx.get(), fx->GetPass("Main", 0), false);
  // The shader must read its constants from an array of this name. The generated text is streamed
  // so that a failure shows it whole.
  EXPECT_NE(std::string::npos, glsl.find("d3d_VSConstants")) << glsl;
  // Room for 32 registers of four floats each.
  float regs[4 * 32] = {};
  dev_->GetVertexShaderConstantF(0, regs, 32);
  // The matrix is searched for because its register is the compiler's choice. A hit is a register
  // holding 1, 5, 0, 0 followed by one that starts with 2, which is _12, the top of the second
  // column. Rows uploaded by mistake would give 1, 2, 0, 0 and then 5. The loop stops at 30
  // because it also looks at register r + 1.
  bool foundColumn = false;
  for (int r = 0; r < 31; ++r)
    if (regs[r * 4] == 1 && regs[r * 4 + 1] == 5 && regs[r * 4 + 2] == 0 && regs[r * 4 + 3] == 0 &&
        regs[r * 4 + 4] == 2)
      foundColumn = true;
  EXPECT_TRUE(foundColumn) << glsl << regs[16] << " " << regs[17] << " " << regs[20];

  // A change inside the pass reaches the device with CommitChanges.
  D3DXVECTOR4 red(1, 0, 0, 1);
  // Red also replaces g_Color's default, whose z is 0.25, so the search below cannot take that
  // component for the new g_Scale.
  fx->SetVector("g_Color", &red);
  fx->SetFloat("g_Scale", 0.25f);
  ASSERT_EQ(D3D_OK, fx->CommitChanges());
  dev_->GetVertexShaderConstantF(0, regs, 32);
  bool foundScale = false;
  for (float f : regs)
    if (f == 0.25f) foundScale = true;
  EXPECT_TRUE(foundScale);
  // A pass must be ended before the next one begins. The refused call must leave pass 0 open, as
  // the EndPass after it has to succeed.
  EXPECT_EQ(D3DERR_INVALIDCALL, fx->BeginPass(1));  // still in pass 0
  ASSERT_EQ(D3D_OK, fx->EndPass());
  ASSERT_EQ(D3D_OK, fx->BeginPass(1));
  dev_->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(0u, v);
  ASSERT_EQ(D3D_OK, fx->EndPass());
  ASSERT_EQ(D3D_OK, fx->End());
  // Back to the value set before Begin. The vertex shader and the texture were unset at that time,
  // so both must read null again.
  dev_->GetRenderState(D3DRS_CULLMODE, &v);
  EXPECT_EQ(static_cast<DWORD>(D3DCULL_CW), v);
  dev_->GetVertexShader(&vs);
  EXPECT_EQ(nullptr, vs);
  dev_->GetTexture(0, &bound);
  EXPECT_EQ(nullptr, bound);
}

// A parameter counts as used when the technique reaches it through a shader of one of its passes,
// directly or by way of a sampler's texture. Being declared is not enough: g_Bones and g_Count
// exist in the effect, yet Main does not touch them.
TEST_F(EffectTest, ReportsWhichParametersATechniqueUses) {
  Ref<ID3DXEffect> fx;
  ASSERT_EQ(D3D_OK, create(fxtest::kFullEffect, fx)) << errors_;
  D3DXHANDLE main = fx->GetTechniqueByName("Main");
  D3DXHANDLE flat = fx->GetTechniqueByName("Flat");
  EXPECT_TRUE(fx->IsParameterUsed("g_World", main));
  EXPECT_TRUE(fx->IsParameterUsed("g_Sampler", main));
  EXPECT_TRUE(fx->IsParameterUsed("g_Texture", main));   // through the sampler
  EXPECT_TRUE(fx->IsParameterUsed("g_Material", main));  // pixel shader P0
  EXPECT_FALSE(fx->IsParameterUsed("g_Texture", flat));
  EXPECT_FALSE(fx->IsParameterUsed("g_Material", flat));
  EXPECT_FALSE(fx->IsParameterUsed("g_Bones", main));
  EXPECT_FALSE(fx->IsParameterUsed("g_Count", main));
}

TEST_F(EffectTest, ConstAndStaticGlobals) {
  // s_Tint is initialised from an expression that uses another static, so such initialisers must
  // compile. g_Const is const but not static, and so it remains a parameter with a readable
  // default.
  const std::string src = R"(
const float g_Const = 2;
static const float kHalf = 0.5;
static float4 s_Tint = float4(1, 1, 1, 1) * kHalf;
float4 PS() : COLOR { return s_Tint * g_Const; }
technique T { pass { PixelShader = compile ps_2_0 PS(); } }
)";
  Ref<ID3DXEffect> fx;
  ASSERT_EQ(D3D_OK, create(src, fx)) << errors_;
  D3DXEFFECT_DESC d{};
  fx->GetDesc(&d);
  EXPECT_EQ(1u, d.Parameters);  // statics are no parameters
  FLOAT v = 0;
  EXPECT_EQ(D3D_OK, fx->GetFloat("g_Const", &v));
  EXPECT_FLOAT_EQ(2.0f, v);
  // The pixel shader multiplies by g_Const, so being const must not hide the use.
  EXPECT_TRUE(fx->IsParameterUsed("g_Const", fx->GetTechnique(0)));
}

// The DX9 sampling intrinsics and shader forms effect files use.
TEST_F(EffectTest, Dx9ShaderFormsCompile) {
  // One source gathers the forms: a texture read in the vertex shader, out parameters in place of
  // a return struct, cube, projected and biased reads, and clip. s_Plain is the one sampler that
  // sets an address mode, which is what the device check below looks for.
  const std::string src = R"(
float4x4 g_WVP;
texture g_Cube;
texture g_Tex;
samplerCUBE s_Cube = sampler_state { Texture = <g_Cube>; };
sampler s_Plain = sampler_state { Texture = <g_Tex>; AddressU = Mirror; };
sampler2D s_Vertex = sampler_state { Texture = <g_Tex>; };
void VS(float4 p : POSITION, float3 n : NORMAL, out float4 oPos : POSITION, out float3 oN : TEXCOORD0,
        out float4 oProj : TEXCOORD1) {
  float h = tex2Dlod(s_Vertex, float4(p.xz, 0, 0)).r;
  oPos = mul(p + float4(0, h, 0, 0), g_WVP);
  oN = n;
  oProj = oPos;
}
float4 PS(float3 n : TEXCOORD0, float4 proj : TEXCOORD1) : COLOR0 {
  float4 c = texCUBE(s_Cube, n) + tex2Dproj(s_Plain, proj) + tex2Dbias(s_Plain, float4(n.xy, 0, 1));
  clip(c.a - 0.1);
  return saturate(lerp(c, float4(1, 1, 1, 1), 0.5));
}
technique T { pass { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }
)";
  Ref<ID3DXEffect> fx;
  ASSERT_EQ(D3D_OK, create(src, fx)) << errors_;
  // The last argument picks the stage: false gives the vertex shader and true the pixel shader.
  std::string vs = d3dx9::passShaderGLSL(fx.get(), fx->GetPass(fx->GetTechnique(0), 0), false);
  std::string ps = d3dx9::passShaderGLSL(fx.get(), fx->GetPass(fx->GetTechnique(0), 0), true);
  // Samplers are numbered per stage. s_Vertex is the vertex shader's sampler 0, while s_Plain is
  // sampler 1 of the pixel shader.
  EXPECT_NE(std::string::npos, vs.find("d3d_VertexSampler0")) << vs;
  EXPECT_NE(std::string::npos, ps.find("d3d_Sampler1")) << ps;
  UINT passes = 0;
  // No technique was chosen, so Begin has to work with the effect's first one.
  ASSERT_EQ(D3D_OK, fx->Begin(&passes, 0));
  ASSERT_EQ(D3D_OK, fx->BeginPass(0));
  DWORD address = 0;
  // The Mirror mode of s_Plain must land on sampler 1, the number its shader uses. If state and
  // shader disagreed on the number, the default Wrap would be found here.
  dev_->GetSamplerState(1, D3DSAMP_ADDRESSU, &address);
  EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_MIRROR), address);
  fx->EndPass();
  fx->End();
}

TEST_F(EffectTest, MacrosChangeTheEffect) {
  // A macro list has no count; the pair of null pointers ends it.
  const D3DXMACRO macros[] = {{"LIGHTS", "4"}, {nullptr, nullptr}};
  Ref<ID3DXEffect> fx;
  ASSERT_EQ(D3D_OK, create(fxtest::kFullEffect, fx, macros)) << errors_;
  D3DXPARAMETER_DESC d{};
  ASSERT_EQ(D3D_OK, fx->GetParameterDesc("g_Lights", &d));
  // Without the macro this array has one element, as the table in
  // DescribesParametersAsDirect3DDoes says, so 4 can only come from the macro.
  EXPECT_EQ(4u, d.Elements);
}

// The compiler remembers the effects it compiled; a compile again still
// follows every change of its input: an include's text, a macro, and the
// same answers with the memory off.
TEST_F(EffectTest, CompilingAgainFollowsTheIncludesAndMacrosOfThatCompile) {
  // SIZE is not defined in the source itself. The element count of g_Values therefore tells which
  // include text or macro a compile really saw.
  const std::string src =
      "#include \"size.fxh\"\n"
      "float4 g_Values[SIZE];\n"
      "float4 VS(float4 pos : POSITION) : POSITION { return pos * g_Values[SIZE - 1]; }\n"
      "technique T { pass P { VertexShader = compile vs_2_0 VS(); } }\n";
  // Returns 0 when the compile fails, a value no check below expects. The effect is released
  // before the lambda returns, so a repeated call cannot lean on one that is still alive.
  auto elements = [&](const D3DXMACRO* macros) -> UINT {
    Ref<ID3DXEffect> fx;
    if (create(src, fx, macros) != D3D_OK) return 0;
    D3DXPARAMETER_DESC d{};
    return fx->GetParameterDesc("g_Values", &d) == D3D_OK ? d.Elements : 0;
  };
  include_.files["size.fxh"] = "#define SIZE 3\n";
  EXPECT_EQ(3u, elements(nullptr)) << errors_;
  // Nothing changed since the line before, so this may be answered from memory and must give the
  // same count.
  EXPECT_EQ(3u, elements(nullptr)) << errors_;
  // The source stays the same and just the include's text changes. A memory keyed on the source
  // alone would still answer 3.
  include_.files["size.fxh"] = "#define SIZE 5\n";
  EXPECT_EQ(5u, elements(nullptr)) << errors_;
  // The guard lets a macro win over the include. The next two compiles share source and include
  // and differ in the macro alone, giving 7 with it and 2 without.
  include_.files["size.fxh"] = "#ifndef SIZE\n#define SIZE 2\n#endif\n";
  const D3DXMACRO seven[] = {{"SIZE", "7"}, {nullptr, nullptr}};
  EXPECT_EQ(7u, elements(seven)) << errors_;
  EXPECT_EQ(2u, elements(nullptr)) << errors_;
  d3dx9::rememberCompiledEffects(false);
  EXPECT_EQ(2u, elements(nullptr)) << errors_;
  EXPECT_EQ(7u, elements(seven)) << errors_;
  // The switch does not belong to this fixture, so it is turned back on for the tests that follow.
  // The checks above use EXPECT, which lets the test run on to this line even when one fails.
  d3dx9::rememberCompiledEffects(true);
}

// A check of a compiled form is kept for the process, yet follows every
// change of what it depends on: an include (also one named by an include)
// that changes, goes or comes back, and each opened include is closed.
TEST_F(EffectTest, CheckOfACompiledFormFollowsItsIncludes) {
  // outer.fxh takes its number from inner.fxh, so a change of inner.fxh alters the effect although
  // neither the source nor outer.fxh changes.
  include_.files["outer.fxh"] = "#include \"inner.fxh\"\n#define OUTER_SCALE INNER_SCALE\n";
  include_.files["inner.fxh"] = "#define INNER_SCALE 2.0\n";
  const std::string src =
      "#include \"outer.fxh\"\nfloat4 g_Colour = float4(OUTER_SCALE, 0, 0, 1);\n"
      "technique Main { pass P0 { ZEnable = TRUE; } }\n";
  Ref<ID3DXEffectCompiler> compiler;
  Ref<ID3DXBuffer> errors, compiled;
  ASSERT_EQ(D3D_OK, D3DXCreateEffectCompiler(src.c_str(), static_cast<UINT>(src.size()), nullptr, &include_, 0,
                                             compiler.put(), errors.put()))
      << text(errors.get());
  ASSERT_EQ(D3D_OK, compiler->CompileEffect(0, compiled.put(), errors.put())) << text(errors.get());
  const auto* bytes = static_cast<const BYTE*>(compiled->GetBufferPointer());
  // A copy of the compiled bytes that no step changes, so a different answer can come only from
  // the includes.
  const std::vector<BYTE> blob(bytes, bytes + compiled->GetBufferSize());
  // Passes flags 0 and no macros, the same as the compile above, and sees include_ as it is at the
  // moment of the call.
  auto check = [&] {
    return d3dx9::checkCompiledEffect(blob.data(), blob.size(), src.c_str(), src.size(), nullptr, &include_, 0);
  };
  using Check = d3dx9::CompiledEffectCheck;
  // The order of the steps is part of the test, as each starts from the files the previous one
  // left. The two repeats may be answered from the kept result, and the steps after them show that
  // neither Current nor Outdated sticks once the files change.
  const struct {
    const char* step;
    const char* inner;  // nullptr: the file is gone
    Check expected;
  } steps[] = {
      {"first check", "#define INNER_SCALE 2.0\n", Check::Current},
      {"same files again", "#define INNER_SCALE 2.0\n", Check::Current},
      {"nested include changed", "#define INNER_SCALE 3.0\n", Check::Outdated},
      {"changed one again", "#define INNER_SCALE 3.0\n", Check::Outdated},
      {"nested include back", "#define INNER_SCALE 2.0\n", Check::Current},
      {"nested include gone", nullptr, Check::Outdated},
      {"nested include there again", "#define INNER_SCALE 2.0\n", Check::Current},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    if (step.inner) {
      include_.files["inner.fxh"] = step.inner;
    } else {
      // Removing the entry makes the nested open fail. The answer must be Outdated and not
      // Damaged, because the compiled bytes themselves are intact.
      include_.files.erase("inner.fxh");
    }
    EXPECT_EQ(step.expected, check());
    // Must hold also in the step where inner.fxh is missing, when outer.fxh has already been
    // opened.
    EXPECT_EQ(include_.opens, include_.closes);
  }
  // The same bytes against another source are checked on their own.
  const std::string other = src + "float g_More;\n";
  // The bytes were Current against src a moment ago; one more parameter in the source must be
  // enough to make them Outdated.
  EXPECT_EQ(Check::Outdated,
            d3dx9::checkCompiledEffect(blob.data(), blob.size(), other.c_str(), other.size(), nullptr, &include_, 0));
}

TEST_F(EffectTest, CompiledFormLoadsBackAndRefusesDamage) {
  Ref<ID3DXEffectCompiler> compiler;
  Ref<ID3DXBuffer> errors, compiled;
  std::string src = fxtest::kFullEffect;
  // The flag matters later: it is part of what the compiled form is checked against, so a check
  // with other flags gives Outdated.
  ASSERT_EQ(D3D_OK, D3DXCreateEffectCompiler(src.c_str(), static_cast<UINT>(src.size()), nullptr, &include_,
                                             D3DXSHADER_ENABLE_BACKWARDS_COMPATIBILITY, compiler.put(), errors.put()))
      << text(errors.get());
  D3DXPARAMETER_DESC d{};
  // The compiler object answers description calls like an effect does, here before CompileEffect
  // has run and without a device.
  ASSERT_EQ(D3D_OK, compiler->GetParameterDesc("g_World", &d));
  EXPECT_EQ(2u, d.Annotations);
  ASSERT_EQ(D3D_OK, compiler->CompileEffect(0, compiled.put(), errors.put()));
  const auto* bytes = static_cast<const BYTE*>(compiled->GetBufferPointer());
  std::vector<BYTE> blob(bytes, bytes + compiled->GetBufferSize());
  EXPECT_TRUE(d3dx9::isCompiledEffect(blob.data(), blob.size()));

  Ref<ID3DXEffect> fx;
  Ref<ID3DXBuffer> fxErrors;
  // Neither macros nor an include handler is given, although the source needs common.fxh: the
  // compiled form has to be complete in itself.
  ASSERT_EQ(D3D_OK, D3DXCreateEffect(dev_.get(), blob.data(), static_cast<UINT>(blob.size()), nullptr, nullptr, 0,
                                     nullptr, fx.put(), fxErrors.put()))
      << text(fxErrors.get());
  D3DXTECHNIQUE_DESC td{};
  ASSERT_EQ(D3D_OK, fx->GetTechniqueDesc(fx->GetTechnique(0), &td));
  EXPECT_STREQ("Main", td.Name);
  UINT passes = 0;
  // Runs a pass to show that the loaded effect can be applied to the device and not just
  // described.
  EXPECT_EQ(D3D_OK, fx->Begin(&passes, 0));
  EXPECT_EQ(D3D_OK, fx->BeginPass(0));
  EXPECT_EQ(D3D_OK, fx->EndPass());
  EXPECT_EQ(D3D_OK, fx->End());

  // The baseline: same source, includes, macros and flags as the compile. The three checks after
  // it each change one of these inputs and expect Outdated.
  EXPECT_EQ(d3dx9::CompiledEffectCheck::Current,
            d3dx9::checkCompiledEffect(blob.data(), blob.size(), src.c_str(), src.size(), nullptr, &include_,
                                       D3DXSHADER_ENABLE_BACKWARDS_COMPATIBILITY));
  EXPECT_EQ(d3dx9::CompiledEffectCheck::Outdated,
            d3dx9::checkCompiledEffect(blob.data(), blob.size(), src.c_str(), src.size(), nullptr, &include_, 0));
  const D3DXMACRO macros[] = {{"LIGHTS", "2"}, {nullptr, nullptr}};
  EXPECT_EQ(d3dx9::CompiledEffectCheck::Outdated,
            d3dx9::checkCompiledEffect(blob.data(), blob.size(), src.c_str(), src.size(), macros, &include_,
                                       D3DXSHADER_ENABLE_BACKWARDS_COMPATIBILITY));
  // Comes last of the three because the change stays in include_ for the rest of the test.
  include_.files["common.fxh"] = "#define COMMON_BIAS 0.75\n";
  EXPECT_EQ(d3dx9::CompiledEffectCheck::Outdated,
            d3dx9::checkCompiledEffect(blob.data(), blob.size(), src.c_str(), src.size(), nullptr, &include_,
                                       D3DXSHADER_ENABLE_BACKWARDS_COMPATIBILITY));

  // Every flipped byte and every cut is refused, never crashes.
  for (std::size_t i = 0; i < blob.size(); i += 7) {
    // A fresh copy each time, so the bytes tried at offsets 0, 7, 14 and so on are damaged one at
    // a time.
    std::vector<BYTE> bad = blob;
    // XOR with a non-zero value always changes the byte, whatever it held.
    bad[i] ^= 0x5A;
    Ref<ID3DXEffect> broken;
    Ref<ID3DXBuffer> msg;
    HRESULT hr = D3DXCreateEffect(dev_.get(), bad.data(), static_cast<UINT>(bad.size()), nullptr, nullptr, 0, nullptr,
                                  broken.put(), msg.put());
    // With a step of 7, offset 0 is the only one below 4. There any failure will do, since data
    // with a different start need not be taken for a compiled effect at all. From 4 on the exact
    // code is required. Damaged must also win over Outdated, which intact bytes would get here
    // because of the flags and the changed include.
    if (i >= 4) {
      EXPECT_EQ(D3DXERR_INVALIDDATA, hr) << i;
      EXPECT_EQ(d3dx9::CompiledEffectCheck::Damaged,
                d3dx9::checkCompiledEffect(bad.data(), bad.size(), src.c_str(), src.size(), nullptr, &include_, 0));
    } else {
      EXPECT_LT(hr, 0);
    }
  }
  Ref<ID3DXEffect> cut;
  // Half of the data keeps its start, so it must be refused for being incomplete. The null error
  // pointer shows that the caller need not ask for messages.
  EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXCreateEffect(dev_.get(), blob.data(), static_cast<UINT>(blob.size() / 2), nullptr,
                                                  nullptr, 0, nullptr, cut.put(), nullptr));
}

// Two effects from different sources join one pool at creation. Both declare g_ViewProj as shared
// with the same type, so a value set through one must be read through the other.
TEST_F(EffectTest, PoolSharesSharedParameters) {
  Ref<ID3DXEffectPool> pool;
  ASSERT_EQ(D3D_OK, D3DXCreateEffectPool(pool.put()));
  Ref<ID3DXEffect> a, b;
  ASSERT_EQ(D3D_OK, create(fxtest::kFullEffect, a, nullptr, pool.get())) << errors_;
  const std::string other = R"(
shared float4x4 g_ViewProj : VIEWPROJECTION;
float4x4 g_World;
float4 VS(float4 p : POSITION) : POSITION { return mul(mul(p, g_World), g_ViewProj); }
technique T { pass { VertexShader = compile vs_2_0 VS(); } }
)";
  ASSERT_EQ(D3D_OK, create(other, b, nullptr, pool.get())) << errors_;
  D3DXMATRIX m;
  std::memset(&m, 0, sizeof m);
  // A single non-zero entry is enough: 7 in _43 cannot be mistaken for an unset matrix.
  m._43 = 7;
  ASSERT_EQ(D3D_OK, a->SetMatrix("g_ViewProj", &m));
  D3DXMATRIX got;
  ASSERT_EQ(D3D_OK, b->GetMatrix("g_ViewProj", &got));
  EXPECT_FLOAT_EQ(7.0f, got._43);
  // Not shared: each effect keeps its own.
  ASSERT_EQ(D3D_OK, a->SetMatrix("g_World", &m));
  // b never had its g_World set and the source gives no default, so it still reads zero although a
  // now holds 7 there.
  ASSERT_EQ(D3D_OK, b->GetMatrix("g_World", &got));
  EXPECT_FLOAT_EQ(0.0f, got._43);
  ID3DXEffectPool* p = nullptr;
  ASSERT_EQ(D3D_OK, b->GetPool(&p));
  EXPECT_EQ(pool.get(), p);
  // GetPool added a reference for the caller, which is given back here.
  p->Release();
}

// One source that must not compile. The name becomes part of the test's name, so it must be unique
// and made of letters, digits or underscores, as GoogleTest requires.
struct BrokenCase {
  const char* name;
  const char* source;
  const char* expect;  // part of the error text
};

// Joins the fixture, for create() and include_, with the parameter interface that supplies
// GetParam().
class BrokenEffect : public EffectTest, public ::testing::WithParamInterface<BrokenCase> {};

// A failed create must return a negative HRESULT, leave the effect pointer null, explain itself in
// the error text and still close its includes. ErrorInInclude tests the last point hardest, as it
// fails inside an open file.
TEST_P(BrokenEffect, FailsWithFileAndLine) {
  Ref<ID3DXEffect> fx;
  HRESULT hr = create(GetParam().source, fx);
  EXPECT_LT(hr, 0);
  EXPECT_EQ(nullptr, fx.get());
  EXPECT_NE(std::string::npos, errors_.find(GetParam().expect)) << errors_;
  EXPECT_EQ(include_.opens, include_.closes);
}

const BrokenCase kBroken[] = {
    {"PackMatrixPragma", "#pragma pack_matrix(row_major)\nfloat4x4 m;\n", "#pragma pack_matrix is not supported"},
    {"UnterminatedParameters", "float4 PS(float a", "unterminated parameter list of 'PS'"},
    {"MacroBomb",
     "#define A x x x x x x x x\n#define B A A A A A A A A\n#define C B B B B B B B B\n#define D C C C C C C C C\n"
     "#define E D D D D D D D D\n#define F E E E E E E E E\n#define G F F F F F F F F\nG",
     "preprocessed source too large"},
    {"ShaderError",
     "float4 g;\nfloat4 PS() : COLOR {\n  return undefinedThing;\n}\ntechnique T { pass { PixelShader = compile ps_2_0 "
     "PS(); } }\n",
     "memory(3,"},
    {"MissingInclude", "#include \"missing.fxh\"\n", "memory(1,1): error: cannot open include file 'missing.fxh'"},
    {"ErrorInInclude", "#include \"bad.fxh\"\n", "bad.fxh(2,"},
    {"UnknownState", "technique T { pass { FooState = 1; } }",
     "memory(1,22): error: unknown or unsupported state 'FooState'"},
    {"UnknownEntry", "technique T { pass { VertexShader = compile vs_2_0 Nope(); } }",
     "entry function 'Nope' not found"},
    {"UnterminatedIf", "#if 1\nfloat x;\n", "#if without #endif"},
    {"BadIfExpression", "#if 1 / 0\n#endif\n", "division by zero"},
    {"UnbalancedTechnique", "technique T { pass {", "expected"},
    {"ErrorDirective", "#error stop here\n", "memory(1,1): error: #error stop here"},
    {"MacroRecursionIsFinite", "#define A B\n#define B A\nA x;", "unknown type 'A'"},
    {"NonConstantInitializer", "float a = 1;\nfloat b = a * 2;\n", "memory(2,11)"},
};

// Names each test after its case instead of a number, so a failure shows which source broke.
INSTANTIATE_TEST_SUITE_P(Cases, BrokenEffect, ::testing::ValuesIn(kBroken),
                         [](const ::testing::TestParamInfo<BrokenCase>& i) { return std::string(i.param.name); });

}  // namespace
