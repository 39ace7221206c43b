// The device states of a draw as GL state, one group at a time. The order
// of the groups matters: making the texture's device copy (after the
// colours, before the blend) binds textures and may move a surface out of
// the window, which changes GL state set before it.
#include <algorithm>

#include "impl.h"

namespace host::dx {
namespace {

using TStates = std::map<int, DWORD>;

// Row-vector matrices as the device takes them.
D3DMATRIX Mul(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r = {};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

// From the device's clip space to GL's, for a viewport of w x h pixels:
// depth goes from 0..1 to -1..1, and everything moves half a pixel right
// and down, since the device puts pixel centres on whole coordinates and GL
// on halves. A texture keeps rows top first, which turns y over; the
// window keeps them bottom first, as the device's clip space does.
D3DMATRIX DeviceToGl(float w, float h, bool topFirst) {
  D3DMATRIX c = {};
  c.m[0][0] = 1.0f;
  c.m[3][0] = 1.0f / w;
  c.m[1][1] = topFirst ? -1.0f : 1.0f;
  c.m[3][1] = topFirst ? 1.0f / h : -1.0f / h;
  c.m[2][2] = 2.0f;
  c.m[3][2] = -1.0f;
  c.m[3][3] = 1.0f;
  return c;
}

GLenum BlendFactor(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    default: return GL_ONE;
  }
}

GLenum CompareFunc(DWORD f) {
  static const GLenum kFuncs[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL,
                                  GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return f < 9 ? kFuncs[f] : GL_ALWAYS;
}

GLenum Source(DWORD arg) {
  switch (arg & 0xf) {
    case D3DTA_TEXTURE: return GL_TEXTURE;
    case D3DTA_TFACTOR: return GL_CONSTANT;
    default: return GL_PRIMARY_COLOR;  // the diffuse colour (current, at stage 0)
  }
}

// A colour of the device (A8R8G8B8) as GL's four floats.
void ToFloats(DWORD c, GLfloat out[4]) {
  out[0] = ((c >> 16) & 0xff) / 255.0f;
  out[1] = ((c >> 8) & 0xff) / 255.0f;
  out[2] = (c & 0xff) / 255.0f;
  out[3] = (c >> 24) / 255.0f;
}

// Whether blending by source alpha changes nothing: an opaque texture under
// opaque vertex colours. Full-screen backdrops then skip reading the target.
bool OpaqueSource(const TDxDrawState& st, IDirectDrawSurface7* texture, const TGlSurface* texels,
                  bool opaqueVertices) {
  const auto& ts = st.stageStates;
  if (!opaqueVertices || !texture || texture->mHasSrcKey) return false;
  // An alpha format counts when every texel came up opaque.
  bool alphaFormat = texture->mDesc.ddpfPixelFormat.dwFlags & DDPF_ALPHAPIXELS;
  if (alphaFormat && !(texels && texels->deviceValid && texels->opaqueTexels)) return false;
  DWORD op = StateOr(ts, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  DWORD a1 = StateOr(ts, D3DTSS_ALPHAARG1, D3DTA_TEXTURE), a2 = StateOr(ts, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  bool fromTexOrDiffuse = [](DWORD a) { return a == D3DTA_TEXTURE || a == D3DTA_DIFFUSE || a == D3DTA_CURRENT; }(a1);
  if (op == D3DTOP_MODULATE) return fromTexOrDiffuse && (a2 == D3DTA_TEXTURE || a2 == D3DTA_DIFFUSE || a2 == D3DTA_CURRENT);
  if (op == D3DTOP_SELECTARG1) return fromTexOrDiffuse;
  return false;
}

void ApplyViewport(const D3DVIEWPORT7& vp, const TGlSurface* targetGl) {
  GLint vy = targetGl ? targetGl->GlRow((int)vp.dwY, (int)vp.dwHeight) : (GLint)vp.dwY;
  glViewport((GLint)vp.dwX, vy, (GLsizei)vp.dwWidth, (GLsizei)vp.dwHeight);
  glScissor((GLint)vp.dwX, vy, (GLsizei)vp.dwWidth, (GLsizei)vp.dwHeight);
  glEnable(GL_SCISSOR_TEST);
  glDepthRange(vp.dvMinZ, vp.dvMaxZ);
}

// The projection of the draw; leaves GL on the model-view matrix.
void ApplyProjection(const TDxDrawState& st, bool transformed, bool topFirst) {
  const D3DVIEWPORT7& vp = st.viewport;
  float vw = (float)std::max<DWORD>(vp.dwWidth, 1), vh = (float)std::max<DWORD>(vp.dwHeight, 1);
  D3DMATRIX projection;
  if (transformed) {
    projection = Mul(st.projection, DeviceToGl(vw, vh, topFirst));
  } else {
    // Screen coordinates of the target, seen through the viewport.
    D3DMATRIX p = {};
    p.m[0][0] = 2.0f / vw;
    p.m[3][0] = -2.0f * (float)vp.dwX / vw - 1.0f;
    p.m[1][1] = -2.0f / vh;
    p.m[3][1] = 2.0f * (float)vp.dwY / vh + 1.0f;
    p.m[2][2] = 1.0f;
    p.m[3][3] = 1.0f;
    projection = Mul(p, DeviceToGl(vw, vh, topFirst));
  }
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(&projection.m[0][0]);
  glMatrixMode(GL_MODELVIEW);
}

void ApplyLight(GLenum light, const D3DLIGHT7& l, bool specularOn) {
  glEnable(light);
  glLightfv(light, GL_DIFFUSE, &l.diffuse.r);
  GLfloat black[4] = {0, 0, 0, 1};
  glLightfv(light, GL_SPECULAR, specularOn ? &l.specular.r : black);
  glLightfv(light, GL_AMBIENT, &l.ambient.r);
  if (l.type == D3DLIGHT_DIRECTIONAL) {
    // The device gives the direction the light travels; GL the way to it.
    GLfloat to[4] = {-l.direction.x, -l.direction.y, -l.direction.z, 0};
    glLightfv(light, GL_POSITION, to);
    glLightf(light, GL_SPOT_CUTOFF, 180.0f);
    glLightf(light, GL_CONSTANT_ATTENUATION, 1.0f);
    glLightf(light, GL_LINEAR_ATTENUATION, 0.0f);
    glLightf(light, GL_QUADRATIC_ATTENUATION, 0.0f);
    return;
  }
  GLfloat at[4] = {l.position.x, l.position.y, l.position.z, 1};
  glLightfv(light, GL_POSITION, at);
  glLightf(light, GL_CONSTANT_ATTENUATION, l.attenuation0);
  glLightf(light, GL_LINEAR_ATTENUATION, l.attenuation1);
  glLightf(light, GL_QUADRATIC_ATTENUATION, l.attenuation2);
  if (l.type == D3DLIGHT_SPOT) {
    GLfloat dir[3] = {l.direction.x, l.direction.y, l.direction.z};
    glLightfv(light, GL_SPOT_DIRECTION, dir);
    glLightf(light, GL_SPOT_CUTOFF, std::min(90.0f, l.phi * 0.5f * 57.29578f));
    glLightf(light, GL_SPOT_EXPONENT, 1.0f);
  } else {
    glLightf(light, GL_SPOT_CUTOFF, 180.0f);
  }
}

void ApplyMaterial(const D3DMATERIAL7& m, bool specularOn) {
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &m.diffuse.r);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &m.ambient.r);
  GLfloat none[4] = {0, 0, 0, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specularOn ? &m.specular.r : none);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &m.emissive.r);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m.power, 0.0f, 128.0f));
}

void ApplyLighting(const TDxDrawState& st, bool specularOn) {
  const TStates& rs = st.renderStates;
  // Lights are placed in eye space through the view alone.
  glLoadMatrixf(&st.view.m[0][0]);
  glEnable(GL_LIGHTING);
  for (int i = 0; i < 8; ++i) {
    GLenum light = GL_LIGHT0 + i;
    auto on = st.lightOn.find((DWORD)i);
    auto it = st.lights.find((DWORD)i);
    if (on == st.lightOn.end() || !on->second || it == st.lights.end())
      glDisable(light);
    else
      ApplyLight(light, it->second, specularOn);
  }
  GLfloat ambient[4];
  ToFloats(StateOr(rs, D3DRENDERSTATE_AMBIENT, 0), ambient);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  ApplyMaterial(st.material, specularOn);
  if (StateOr(rs, D3DRENDERSTATE_NORMALIZENORMALS, FALSE))
    glEnable(GL_NORMALIZE);
  else
    glDisable(GL_NORMALIZE);
}

void ApplyModelView(const TDxDrawState& st, bool transformed) {
  if (transformed) {
    D3DMATRIX wv = Mul(st.world, st.view);
    glLoadMatrixf(&wv.m[0][0]);
  } else {
    glLoadIdentity();
  }
}

// The vertex colours and how they are shaded.
void ApplyColours(const TDxDrawState& st, DWORD fvf, bool lit, bool specularOn, const TVertexTraits& traits,
                  TArrays& arrays) {
  // Vertex specular colour is added when specular is on and nothing is lit.
  if (!lit && specularOn && (fvf & D3DFVF_SPECULAR)) {
    glEnable(GL_COLOR_SUM);
  } else {
    glDisable(GL_COLOR_SUM);
    arrays.specular = false;
  }
  // Lighting makes its own colours. Primitives of one colour each are shaded
  // flat from the colour array: a software renderer then neither
  // interpolates the colour for every pixel nor fetches a constant colour
  // from its constant buffer for every pixel (which costs more than either).
  bool flatColour = !lit && (traits.uniform || traits.flat) && arrays.colour && (fvf & D3DFVF_DIFFUSE) &&
                    !arrays.specular;
  if (lit) arrays.colour = false;
  if (!lit && !flatColour && traits.uniform) {
    arrays.colour = false;
    arrays.colourValue = traits.colour;
  }
  bool flatState = StateOr(st.renderStates, D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD) == D3DSHADE_FLAT;
  glShadeModel(flatState || flatColour ? GL_FLAT : GL_SMOOTH);
}

// Answers whether blending is on.
bool ApplyBlend(const TStates& rs, bool opaque) {
  DWORD srcBlend = StateOr(rs, D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
  DWORD destBlend = StateOr(rs, D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO);
  bool blendIsCopy = opaque && srcBlend == D3DBLEND_SRCALPHA && destBlend == D3DBLEND_INVSRCALPHA;
  bool blending = StateOr(rs, D3DRENDERSTATE_ALPHABLENDENABLE, FALSE) && !blendIsCopy;
  if (blending) {
    glEnable(GL_BLEND);
    glBlendFunc(BlendFactor(srcBlend), BlendFactor(destBlend));
  } else {
    glDisable(GL_BLEND);
  }
  return blending;
}

void ApplyAlphaTest(const TStates& rs, bool opaque, bool blending, const TGlSurface* targetGl, TArrays& arrays) {
  // A fragment the alpha test would drop (alpha below 1/255) weighs less
  // than one step of a channel when blending scales the source by its alpha
  // and keeps the target, and writes no depth when depth is not written:
  // without the test a channel moves by one step at most, and the test
  // costs every pixel.
  DWORD srcBlend = StateOr(rs, D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
  DWORD destBlend = StateOr(rs, D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO);
  DWORD alphaFunc = StateOr(rs, D3DRENDERSTATE_ALPHAFUNC, 8), alphaRef = StateOr(rs, D3DRENDERSTATE_ALPHAREF, 0);
  bool dropsOnlyZero = alphaFunc == D3DCMP_GREATEREQUAL && alphaRef <= 1;
  bool blendKeepsTarget = blending && srcBlend == D3DBLEND_SRCALPHA &&
                          (destBlend == D3DBLEND_INVSRCALPHA || destBlend == D3DBLEND_ONE);
  bool writesDepth = StateOr(rs, D3DRENDERSTATE_ZWRITEENABLE, TRUE) && StateOr(rs, D3DRENDERSTATE_ZENABLE, TRUE) &&
                     targetGl && targetGl->HasDepth();
  bool alphaTestIdle = dropsOnlyZero && blendKeepsTarget && !writesDepth;
  if (StateOr(rs, D3DRENDERSTATE_ALPHATESTENABLE, FALSE) && !opaque && !alphaTestIdle) {
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(CompareFunc(alphaFunc), (float)alphaRef / 255.0f);
    arrays.alphaTest = true;
  } else {
    glDisable(GL_ALPHA_TEST);
  }
}

void ApplyDepth(const TStates& rs, TGlSurface* targetGl) {
  bool depthBuffer = targetGl && targetGl->HasDepth();
  bool depthWrite = StateOr(rs, D3DRENDERSTATE_ZWRITEENABLE, TRUE) != 0;
  if (depthBuffer && StateOr(rs, D3DRENDERSTATE_ZENABLE, TRUE)) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Depth is written only while the test is on.
    if (depthWrite) targetGl->depthDirty = true;
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDepthMask(depthWrite ? GL_TRUE : GL_FALSE);
}

void ApplyCull(const TStates& rs, bool topFirst) {
  // Rows stored top first turn every winding over; the window's do not.
  switch (StateOr(rs, D3DRENDERSTATE_CULLMODE, D3DCULL_CCW)) {
    case D3DCULL_CCW:
      glEnable(GL_CULL_FACE);
      glFrontFace(GL_CCW);
      glCullFace(topFirst ? GL_BACK : GL_FRONT);
      break;
    case D3DCULL_CW:
      glEnable(GL_CULL_FACE);
      glFrontFace(GL_CCW);
      glCullFace(topFirst ? GL_FRONT : GL_BACK);
      break;
    default: glDisable(GL_CULL_FACE); break;
  }
}

// Texture stage 0, as the device reads its states.
struct TStage {
  DWORD colorOp, alphaOp, colorArg1, colorArg2, alphaArg1, alphaArg2;
  explicit TStage(const TStates& ts)
      : colorOp(StateOr(ts, D3DTSS_COLOROP, D3DTOP_MODULATE)),
        alphaOp(StateOr(ts, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1)),
        colorArg1(StateOr(ts, D3DTSS_COLORARG1, D3DTA_TEXTURE)),
        colorArg2(StateOr(ts, D3DTSS_COLORARG2, D3DTA_CURRENT)),
        alphaArg1(StateOr(ts, D3DTSS_ALPHAARG1, D3DTA_TEXTURE)),
        alphaArg2(StateOr(ts, D3DTSS_ALPHAARG2, D3DTA_CURRENT)) {}
  // The texture times the diffuse colour, in colour and alpha.
  bool Modulates() const {
    auto isDiffuse = [](DWORD a) { return a == D3DTA_DIFFUSE || a == D3DTA_CURRENT; };
    return colorOp == D3DTOP_MODULATE && alphaOp == D3DTOP_MODULATE && colorArg1 == D3DTA_TEXTURE &&
           alphaArg1 == D3DTA_TEXTURE && isDiffuse(colorArg2) && isDiffuse(alphaArg2);
  }
  // The texture alone, in colour and alpha.
  bool SelectsTexture() const {
    return colorOp == D3DTOP_SELECTARG1 && alphaOp == D3DTOP_SELECTARG1 && colorArg1 == D3DTA_TEXTURE &&
           alphaArg1 == D3DTA_TEXTURE;
  }
};

void ApplySampler(const TStates& ts, bool linearAllowed) {
  GLint mag = linearAllowed && StateOr(ts, D3DTSS_MAGFILTER, D3DTFG_POINT) == D3DTFG_LINEAR ? GL_LINEAR : GL_NEAREST;
  GLint min = linearAllowed && StateOr(ts, D3DTSS_MINFILTER, D3DTFN_POINT) == D3DTFN_LINEAR ? GL_LINEAR : GL_NEAREST;
  GLint wrap = StateOr(ts, D3DTSS_ADDRESS, D3DTADDRESS_WRAP) == D3DTADDRESS_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

// One half (colour or alpha) of the stage as a GL combiner.
void ApplyCombine(DWORD op, DWORD arg1, DWORD arg2, GLenum combine, GLenum src0, GLenum src1) {
  switch (op) {
    case D3DTOP_MODULATE:
      glTexEnvi(GL_TEXTURE_ENV, combine, GL_MODULATE);
      glTexEnvi(GL_TEXTURE_ENV, src0, (GLint)Source(arg1));
      glTexEnvi(GL_TEXTURE_ENV, src1, (GLint)Source(arg2));
      break;
    case D3DTOP_SELECTARG1:
      glTexEnvi(GL_TEXTURE_ENV, combine, GL_REPLACE);
      glTexEnvi(GL_TEXTURE_ENV, src0, (GLint)Source(arg1));
      break;
    case D3DTOP_SELECTARG2:
      glTexEnvi(GL_TEXTURE_ENV, combine, GL_REPLACE);
      glTexEnvi(GL_TEXTURE_ENV, src0, (GLint)Source(arg2));
      break;
    default:  // disabled: the diffuse colour goes through
      glTexEnvi(GL_TEXTURE_ENV, combine, GL_REPLACE);
      glTexEnvi(GL_TEXTURE_ENV, src0, GL_PRIMARY_COLOR);
      break;
  }
}

void ApplyCombiner(const TStates& rs, const TStage& stage) {
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  GLfloat fc[4];
  ToFloats(StateOr(rs, D3DRENDERSTATE_TEXTUREFACTOR, 0xffffffffu), fc);
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, fc);
  ApplyCombine(stage.colorOp, stage.colorArg1, stage.colorArg2, GL_COMBINE_RGB, GL_SRC0_RGB, GL_SRC1_RGB);
  ApplyCombine(stage.alphaOp, stage.alphaArg1, stage.alphaArg2, GL_COMBINE_ALPHA, GL_SRC0_ALPHA, GL_SRC1_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
}

// Texture stage 0 reading tg (null: no texture, or none the device holds).
void ApplyTexture(const TDxDrawState& st, const TGlSurface* tg, GLuint white, bool lit, const TVertexTraits& traits,
                  TArrays& arrays) {
  const TStage stage(st.stageStates);
  bool modulate = stage.Modulates();
  if (modulate && !tg) {
    // Opaque white times the diffuse colour: the colour alone, unsampled.
    glDisable(GL_TEXTURE_2D);
    arrays.texture = false;
    return;
  }
  glEnable(GL_TEXTURE_2D);
  // Without a texture the texture argument is opaque white.
  glBindTexture(GL_TEXTURE_2D, tg ? tg->texture : white);
  // Texels copied one to one read the same either way; nearest is cheaper.
  ApplySampler(st.stageStates, !(tg && traits.exact));
  // The usual stages have GL's own modes, which software renderers run
  // much faster than a general combiner. Modulating by opaque white is the
  // texture itself.
  if (modulate && !lit && traits.white) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    arrays.colour = false;
  } else if (modulate) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  } else if (stage.SelectsTexture()) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    arrays.colour = false;
  } else {
    ApplyCombiner(st.renderStates, stage);
  }
}

}  // namespace

TArrays TGlBackend::TImpl::ApplyState(const TDxDrawState& st, DWORD fvf, IDirectDrawSurface7* target,
                                      IDirectDrawSurface7* texture, const TVertexTraits& traits) {
  TArrays arrays;
  const TStates& rs = st.renderStates;
  TGlSurface* targetGl = target ? Find(target) : nullptr;
  bool topFirst = !(targetGl && targetGl->onWindow);
  bool transformed = !(fvf & D3DFVF_XYZRHW);
  ApplyViewport(st.viewport, targetGl);
  ApplyProjection(st, transformed, topFirst);
  bool lit = transformed && (fvf & D3DFVF_NORMAL) && StateOr(rs, D3DRENDERSTATE_LIGHTING, TRUE);
  bool specularOn = StateOr(rs, D3DRENDERSTATE_SPECULARENABLE, FALSE) != 0;
  if (lit)
    ApplyLighting(st, specularOn);
  else
    glDisable(GL_LIGHTING);
  ApplyModelView(st, transformed);
  ApplyColours(st, fvf, lit, specularOn, traits, arrays);
  // Texture stage 0 reads the texture's device copy, made here when missing.
  TGlSurface* tg = texture ? Find(texture) : nullptr;
  if (tg && !EnsureDevice(texture, *tg)) tg = nullptr;
  bool opaque = !(fvf & D3DFVF_NORMAL) && OpaqueSource(st, texture, tg, traits.opaque);
  bool blending = ApplyBlend(rs, opaque);
  ApplyAlphaTest(rs, opaque, blending, targetGl, arrays);
  ApplyDepth(rs, targetGl);
  ApplyCull(rs, topFirst);
  ApplyTexture(st, tg, white, lit, traits, arrays);
  return arrays;
}

}  // namespace host::dx
