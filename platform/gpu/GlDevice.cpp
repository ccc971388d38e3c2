// The graphics device over OpenGL 2.1 (compatibility, fixed function).
//
// The engine's matrices are row-vector, left-handed, row-major; loaded unchanged into OpenGL
// they read as the transposed column-major matrices, which is the same transform. Front faces
// are clockwise (no y flip), the projection gets a depth remap z' = 2z - w, and the light is
// placed while the modelview holds the view alone.
#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gpu/GpuDevice.h"
#include "platform/text/Text.h"
#include "platform/ui/ImGuiGlue.h"
#include "platform/ui/Window.h"

namespace platform {
namespace {

using ProvokingVertexFn = void (*)(GLenum);

// One OpenGL texture object and the sampler parameters last written to it. OpenGL keeps these
// parameters per object, so they are cached here and not in the device. Creating one needs a
// current context.
class GlTexture : public GpuTexture {
 public:
  GlTexture(std::shared_ptr<bool> alive, bool cube, int32_t w, int32_t h, int32_t levels, uint32_t format)
      : alive_(std::move(alive)) {
    cube_ = cube;
    width_ = w;
    height_ = h;
    levels_ = levels;
    format_ = format;
    // This reserves a name alone; the first bind, done by the device's create methods, fixes it as
    // a 2D or a cube texture.
    glGenTextures(1, &id);
  }
  ~GlTexture() override {
    // A texture that outlives its device has nothing left to delete.
    if (*alive_ && id) glDeleteTextures(1, &id);
  }
  GLenum Target() const { return cube_ ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D; }

  GLuint id = 0;
  // Sampler parameters last written to this texture object.
  GLint minFilter = -1, magFilter = -1, wrapS = -1, wrapT = -1;

 private:
  // Shared with the device, which sets it to false when it is destroyed; the flag itself lives as
  // long as its last holder.
  std::shared_ptr<bool> alive_;
};

GLenum BlendFactor(uint32_t b) {
  switch (b) {
    case kBlendZero: return GL_ZERO;
    case kBlendOne: return GL_ONE;
    case kBlendSrcColor: return GL_SRC_COLOR;
    case kBlendInvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case kBlendSrcAlpha: return GL_SRC_ALPHA;
    case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case kBlendDestAlpha: return GL_DST_ALPHA;
    case kBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case kBlendDestColor: return GL_DST_COLOR;
    case kBlendInvDestColor: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
  }
}

GLenum PrimitiveMode(uint32_t type) {
  switch (type) {
    case kPrimPointList: return GL_POINTS;
    case kPrimLineList: return GL_LINES;
    case kPrimLineStrip: return GL_LINE_STRIP;
    case kPrimTriangleList: return GL_TRIANGLES;
    case kPrimTriangleStrip: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLE_FAN;
  }
}

// Takes the low four bits, so modifier flags above them have no effect. On texture unit 0
// GL_PREVIOUS is the primary colour, so kTaCurrent and the default case read the same value there.
GLint ArgSource(uint32_t arg) {
  switch (arg & 0xF) {
    case kTaTexture: return GL_TEXTURE;
    case kTaCurrent: return GL_PREVIOUS;
    default: return GL_PRIMARY_COLOR;
  }
}

// Reorders packed ARGB into the red, green, blue, alpha order OpenGL takes: 0x80FF0000 gives 1, 0,
// 0 and about 0.5.
void ColourFloats(uint32_t argb, float out[4]) {
  out[0] = ((argb >> 16) & 0xFF) / 255.0f;
  out[1] = ((argb >> 8) & 0xFF) / 255.0f;
  out[2] = (argb & 0xFF) / 255.0f;
  out[3] = ((argb >> 24) & 0xFF) / 255.0f;
}

void Floats(const ColorValue& c, float out[4]) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}

// A rendered string kept as a texture. lastUse is the value of frame_ when it was last drawn,
// which PresentImpl compares to decide what to delete.
struct TextEntry {
  GLuint texture = 0;
  int32_t width = 0, height = 0;
  uint32_t lastUse = 0;
};

// Keeps a copy of the state the engine sets and turns it into OpenGL calls. Render and stage
// states reach OpenGL at once, while the modelview matrix, the light position and the sampler are
// marked dirty and written by Prepare just before a draw. Setters skip values equal to the copy,
// so code that changes OpenGL behind it must put the old state back. The matrix mode stays
// GL_MODELVIEW between calls, because Prepare loads matrices without selecting it.
class GlDevice : public GpuDevice {
 public:
  GlDevice(const PresentParams& params, SDL_GLContext context) : context_(context) {
    params_ = params;
    alive_ = std::make_shared<bool>(true);
    // Looked up under the core name and then the extension name; when neither exists provoking_
    // stays null and ApplyDefaults skips the call.
    provoking_ = reinterpret_cast<ProvokingVertexFn>(SDL_GL_GetProcAddress("glProvokingVertex"));
    if (!provoking_) provoking_ = reinterpret_cast<ProvokingVertexFn>(SDL_GL_GetProcAddress("glProvokingVertexEXT"));
    ApplyDefaults();
  }

  ~GlDevice() override {
    // The cached text textures are deleted while the context still exists. After that alive_ turns
    // false, so GlTexture objects destroyed later make no OpenGL call.
    for (auto& [key, entry] : text_) glDeleteTextures(1, &entry.texture);
    *alive_ = false;
    ForgetPresentedPicture(context_);
    // CreateDevice refuses a window that still reports a context, so the window has to let go of
    // this one before another device can be made on it.
    if (params_.window) params_.window->SetGlContext(nullptr);
    SDL_GL_DeleteContext(context_);
  }

  void SetRenderState(uint32_t state, uint32_t value) override {
    // The range test comes first because state indexes rs_. An unchanged value ends here, which is
    // correct only while rs_ matches what OpenGL holds.
    if (state >= kRsCount || rs_[state] == value) return;
    rs_[state] = value;
    ApplyRenderState(state);
  }

  void SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override {
    // One texture stage is supported; settings for other stages are dropped without an error.
    if (stage != 0 || type >= kTssCount || tss_[type] == value) return;
    tss_[type] = value;
    switch (type) {
      case kTssColorOp:
      case kTssColorArg1:
      case kTssColorArg2:
      case kTssAlphaOp:
      case kTssAlphaArg1:
      // The six combiner states are written together, since each operation needs its arguments to
      // choose the OpenGL sources.
      case kTssAlphaArg2: ApplyCombine(); break;
      case kTssTexCoordIndex: ApplyTexGen(); break;
      default: break;
    }
  }

  void SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override {
    if (sampler != 0 || type >= kSampCount || samp_[type] == value) return;
    samp_[type] = value;
    // Written later by ApplySampler, because the parameters belong to whichever texture is bound
    // at the draw.
    samplerDirty_ = true;
  }

  void SetTransform(uint32_t which, const Matrix& m) override {
    if (which == kTsWorld) {
      world_ = m;
      // The light is fixed relative to the view, so a new world matrix leaves lightDirty_ alone
      // while a new view matrix sets it.
      modelviewDirty_ = true;
    } else if (which == kTsView) {
      view_ = m;
      modelviewDirty_ = true;
      lightDirty_ = true;
    } else if (which == kTsProjection) {
      // Depth from Direct3D's 0..1 to OpenGL's -1..1: z' = 2z - w.
      Matrix remap;
      // With row vectors the third column yields z' = 2z - 1w. For w = 1 a depth of 0 becomes -1,
      // 0.5 becomes 0 and 1 stays 1.
      MatrixIdentity(&remap);
      remap.m[2][2] = 2;
      remap.m[3][2] = -1;
      Matrix p;
      // The remap is the right-hand factor, so it acts on the result of the projection and not on
      // its input.
      MatrixMultiply(&p, &m, &remap);
      glMatrixMode(GL_PROJECTION);
      glLoadMatrixf(&p.m[0][0]);
      // Restores the matrix mode that Prepare relies on.
      glMatrixMode(GL_MODELVIEW);
    }
  }

  void SetLight(uint32_t index, const Light& light) override {
    if (index != 0) return;
    light_ = light;
    float c[4];
    Floats(light.diffuse, c);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, c);
    Floats(light.ambient, c);
    glLightfv(GL_LIGHT0, GL_AMBIENT, c);
    Floats(light.specular, c);
    glLightfv(GL_LIGHT0, GL_SPECULAR, c);
    // The colours are in place now, but the direction has to pass through the view matrix, so
    // Prepare writes it at the next draw.
    lightDirty_ = true;
  }

  void LightEnable(uint32_t index, bool on) override {
    if (index == 0) on ? glEnable(GL_LIGHT0) : glDisable(GL_LIGHT0);
  }

  void SetMaterial(const Material& m) override {
    material_ = m;
    float c[4];
    Floats(m.ambient, c);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, c);
    Floats(m.specular, c);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, c);
    Floats(m.emissive, c);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, c);
    // OpenGL accepts shininess from 0 to 128 and rejects other values with an error, leaving the
    // old one in place.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m.power, 0.0f, 128.0f));
    // While colour material is on, the vertex colour drives the diffuse colour and would replace
    // this one. material_ keeps it for Prepare, which writes it when a draw without vertex colours
    // follows.
    if (!colourMaterial_) {
      Floats(m.diffuse, c);
      glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, c);
    }
  }

  void SetTexture(uint32_t stage, GpuTexture* texture) override {
    if (stage != 0) return;
    auto* t = static_cast<GlTexture*>(texture);
    if (t == bound_) return;
    bound_ = t;
    if (!t) {
      // With both targets off the texture unit is skipped, combiner included, and the lit or
      // vertex colour passes through.
      glDisable(GL_TEXTURE_2D);
      glDisable(GL_TEXTURE_CUBE_MAP);
      return;
    }
    // An enabled cube map takes precedence over a 2D texture on the same unit, so the other target
    // is switched off whenever the kind may have changed.
    glDisable(t->IsCube() ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP);
    glEnable(t->Target());
    glBindTexture(t->Target(), t->id);
    samplerDirty_ = true;
  }

  // Takes effect in Prepare, which derives the vertex layout from it at each draw.
  void SetFvf(uint32_t fvf) override { fvf_ = fvf; }

  void BeginScene() override {}
  void EndScene() override {}

  void Clear(uint32_t flags, uint32_t colour, float z) override {
    // The clear covers the whole target whatever the write masks and the scissor say.
    GLboolean mask[4], depthMask;
    // glClear obeys the write masks and the scissor, so their current values are read back from
    // OpenGL, opened up for the clear and put back at the end. rs_ needs no update because the
    // state ends where it began.
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    GLbitfield bits = 0;
    if (flags & kClearTarget) {
      float c[4];
      ColourFloats(colour, c);
      glClearColor(c[0], c[1], c[2], c[3]);
      bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & kClearZBuffer) {
      glClearDepth(z);
      bits |= GL_DEPTH_BUFFER_BIT;
    }
    // With neither flag set nothing is cleared.
    if (bits) glClear(bits);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    glDepthMask(depthMask);
    if (scissor) glEnable(GL_SCISSOR_TEST);
  }

  void DrawPrimitiveUp(uint32_t type, uint32_t count, const void* vertices, uint32_t stride) override {
    uint32_t n = PrimitiveVertexCount(type, count);
    if (!n || !vertices) return;
    // Prepare points OpenGL straight at the caller's memory, so the vertices need to stay valid
    // until the draw call below returns.
    Prepare(vertices, stride);
    glDrawArrays(PrimitiveMode(type), 0, static_cast<GLsizei>(n));
  }

  // The two unnamed parameters are ignored; indices count from the start of vertices.
  void DrawIndexedPrimitiveUp(uint32_t type, uint32_t, uint32_t, uint32_t count, const uint16_t* indices,
                              const void* vertices, uint32_t stride) override {
    uint32_t n = PrimitiveVertexCount(type, count);
    if (!n || !vertices || !indices) return;
    Prepare(vertices, stride);
    glDrawElements(PrimitiveMode(type), static_cast<GLsizei>(n), GL_UNSIGNED_SHORT, indices);
  }

  void DrawText(const TextDraw& t) override {
    if (!t.text || !*t.text) return;
    // Clamped before the key is built, so heights that clamp to the same value share one cached
    // texture.
    int32_t height = ClampFontHeight(t.height);
    // The separators keep different requests apart: face A at height 12 with text 3 and face A at
    // height 1 with text 23 would otherwise both read A123. Colour is not part of the key because
    // it is applied when the quad is drawn.
    std::string key = std::string(t.face ? t.face : "") + '\x01' + std::to_string(height) + '\x01' + t.text;
    auto it = text_.find(key);
    if (it == text_.end()) {
      GlyphRun run;
      // A run that cannot be rendered or has no area is not cached, so the same text is tried
      // again on the next call.
      if (!RenderTextRun(t.face, height, t.text, run) || run.width <= 0 || run.height <= 0) return;
      TextEntry e;
      e.width = run.width;
      e.height = run.height;
      // SetTexture skips a texture that equals bound_, so the binding OpenGL holds must be the
      // same after the upload as before it.
      GLint previous = 0;
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
      glGenTextures(1, &e.texture);
      glBindTexture(GL_TEXTURE_2D, e.texture);
      // Coverage rows are packed without padding. At the default alignment of 4, a run 5 pixels
      // wide would be read as 8 bytes per row and come out skewed.
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      // One level is uploaded, so the chain is declared to end at level 0.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, run.width, run.height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                   run.coverage.data());
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
      it = text_.emplace(std::move(key), e).first;
    }
    TextEntry& e = it->second;
    // Refreshed on a cached hit as well as on a new entry, which keeps text that is still in use
    // from being dropped.
    e.lastUse = frame_;

    // Everything the text touches is saved and restored, so the device's cached state stays true.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    // The attribute stack saves the matrix mode but not the matrices, so both are pushed
    // separately and popped below.
    glPushMatrix();
    glLoadIdentity();
    // Puts the origin at the top left with y downwards, one unit per pixel. With a height of 600,
    // y = 0 is the top edge and y = 600 the bottom.
    glOrtho(0, params_.backBufferWidth, params_.backBufferHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, e.texture);
    // An alpha-only texture leaves the colour as it is and multiplies alpha by the coverage, so
    // the glyph shape comes from blending alone.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // The alpha byte of t.colour is ignored; text is drawn at full opacity.
    glColor4ub((t.colour >> 16) & 0xFF, (t.colour >> 8) & 0xFF, t.colour & 0xFF, 0xFF);
    float x0 = static_cast<float>(t.x), y0 = static_cast<float>(t.y);
    // The quad has the size of the run, so each texel covers one pixel and nearest filtering keeps
    // the glyphs sharp.
    float x1 = x0 + e.width, y1 = y0 + e.height;
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x0, y0);
    glTexCoord2f(1, 0);
    glVertex2f(x1, y0);
    glTexCoord2f(1, 1);
    glVertex2f(x1, y1);
    glTexCoord2f(0, 1);
    glVertex2f(x0, y1);
    glEnd();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
  }

  std::unique_ptr<GpuTexture> CreateTexture(const std::vector<PixelImage>& levels) override {
    // Null is returned for an empty list, a top level without area or one larger than kMaxTexture
    // on either side.
    if (levels.empty() || levels[0].width <= 0 || levels[0].height <= 0) return nullptr;
    const PixelImage& top = levels[0];
    if (top.width > kMaxTexture || top.height > kMaxTexture) return nullptr;
    // The top level gives the texture its size and format; lower levels are read in that same
    // format.
    auto tex = std::make_unique<GlTexture>(alive_, false, top.width, top.height, static_cast<int32_t>(levels.size()),
                                           top.format);
    // Uploading binds the new texture for a moment; the previous binding comes back after it,
    // so the binding the engine's texture cache names stays the one the device holds.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, tex->id);
    // Image rows follow each other without padding, so a 16-bit level 3 pixels wide has 6 bytes
    // per row, where alignment 4 would step by 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    bool ok = true;
    for (size_t i = 0; i < levels.size() && ok; ++i)
      ok = Upload(GL_TEXTURE_2D, static_cast<GLint>(i), levels[i], top.format);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // OpenGL expects a chain down to 1x1 unless told where it ends. Naming the last supplied level
    // makes a shorter chain complete, so mip filtering can use it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels.size()) - 1);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    // Checked after the old binding is back: tex is destroyed on this path and deletes its texture
    // object.
    if (!ok) return nullptr;
    return tex;
  }

  std::unique_ptr<GpuTexture> CreateCubeTexture(int32_t edge, uint32_t format) override {
    // A format of unknown pixel size is refused here, before the size of the black image is
    // computed from it.
    if (edge <= 0 || edge > kMaxTexture || BytesPerPixel(format) == 0) return nullptr;
    auto tex = std::make_unique<GlTexture>(alive_, true, edge, edge, 1, format);
    PixelImage black;
    black.width = black.height = edge;
    black.format = format;
    // Every face gets storage now, since a cube map is complete only when all six faces have the
    // same size and format. UpdateCubeFace replaces the contents later.
    black.bytes.assign(static_cast<size_t>(edge) * edge * BytesPerPixel(format), 0);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &previous);
    glBindTexture(GL_TEXTURE_CUBE_MAP, tex->id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The six face targets have consecutive values, so the face index is added to the first one.
    for (int face = 0; face < 6; ++face) Upload(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, black, format);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, static_cast<GLuint>(previous));
    return tex;
  }

  bool UpdateCubeFace(GpuTexture* cube, int32_t face, const PixelImage& image) override {
    auto* t = static_cast<GlTexture*>(cube);
    // The image must match the edge exactly, because Upload respecifies the whole face and a
    // different size would leave the cube incomplete.
    if (!t || !t->IsCube() || face < 0 || face > 5 || image.width != t->Width() || image.height != t->Height())
      return false;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &previous);
    glBindTexture(GL_TEXTURE_CUBE_MAP, t->id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    bool ok = Upload(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, image, t->Format());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_CUBE_MAP, static_cast<GLuint>(previous));
    return ok;
  }

  DeviceCaps GetCaps() override {
    DeviceCaps caps;
    caps.textureCaps = kCapsTextureCubeMap;
    caps.rasterCaps = kCapsRasterWFog;
    caps.maxTextureWidth = caps.maxTextureHeight = kMaxTexture;
    return caps;
  }

  bool ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, std::vector<uint32_t>& argb) override {
    if (w <= 0 || h <= 0) return false;
    std::vector<uint32_t> raw(static_cast<size_t>(w) * h);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // OpenGL counts rows from the bottom. With a height of 600, a request for y = 0 and h = 100
    // reads from row 500 upwards.
    glReadPixels(x, params_.backBufferHeight - y - h, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, raw.data());
    argb.resize(raw.size());
    // The rows arrive bottom first and are copied in reverse, so argb starts with the top row.
    for (int32_t row = 0; row < h; ++row)
      std::memcpy(&argb[static_cast<size_t>(row) * w], &raw[static_cast<size_t>(h - 1 - row) * w], w * 4);
    return glGetError() == GL_NO_ERROR;
  }

 protected:
  void PresentImpl() override {
    if (params_.window && params_.window->SdlWindow()) {
      // A dialog opened before the next frame shows this one behind it.
      KeepPresentedPicture(params_.window->SdlWindow(), context_);
      SDL_GL_SwapWindow(params_.window->SdlWindow());
    }
    ++frame_;
    // Text not drawn for a few seconds gives its texture back.
    if (frame_ % 64 == 0 || text_.size() > kMaxTextEntries) {
      for (auto it = text_.begin(); it != text_.end();) {
        // frame_ has already advanced, so text drawn in the frame just presented has lastUse equal
        // to frame_ - 1 and survives an overfull cache. Otherwise an entry goes after more than
        // 240 frames: last used in frame 10, it stays at the sweep in frame 192 and goes at the
        // one in frame 256. The size is tested again for each entry, so early removal stops once
        // the cache is back at the limit.
        if (frame_ - it->second.lastUse > 240 || (text_.size() > kMaxTextEntries && it->second.lastUse != frame_ - 1)) {
          glDeleteTextures(1, &it->second.texture);
          it = text_.erase(it);
        } else {
          ++it;
        }
      }
    }
  }

  // A reset puts both OpenGL and the cached copies back to the starting state; textures and cached
  // text stay.
  void ResetImpl(const PresentParams&) override { ApplyDefaults(); }

 private:
  static constexpr int32_t kMaxTexture = 8192;
  static constexpr size_t kMaxTextEntries = 1024;

  // Fills one level of the texture bound to target and returns false for missing area, too few
  // bytes or an unsupported format. The bytes are read in the format argument, not in img.format.
  // The caller binds the texture and sets the unpack alignment first.
  bool Upload(GLenum target, GLint level, const PixelImage& img, uint32_t format) {
    // Widened to size_t before multiplying, so large images do not overflow 32 bits.
    size_t need = static_cast<size_t>(img.width) * img.height * BytesPerPixel(format);
    if (img.width <= 0 || img.height <= 0 || img.bytes.size() < need) return false;
    if (format == kFmtR5G6B5) {
      glTexImage2D(target, level, GL_RGB5, img.width, img.height, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, img.bytes.data());
    } else if (format == kFmtX8R8G8B8) {
      // The reversed packed type reads each pixel as one 32-bit value with alpha in the top byte
      // and blue in the lowest, which is how ARGB is packed. GL_RGB8 then drops the unused top
      // byte.
      glTexImage2D(target, level, GL_RGB8, img.width, img.height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                   img.bytes.data());
    } else if (format == kFmtA8R8G8B8) {
      glTexImage2D(target, level, GL_RGBA8, img.width, img.height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                   img.bytes.data());
    } else {
      return false;
    }
    return true;
  }

  // Writes one state from rs_ to OpenGL. The new value must already be stored, because blending
  // and fog combine several entries.
  void ApplyRenderState(uint32_t state) {
    uint32_t v = rs_[state];
    switch (state) {
      case kRsZEnable: v ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST); break;
      case kRsFillMode:
        glPolygonMode(GL_FRONT_AND_BACK, v == kFillPoint ? GL_POINT : v == kFillWireframe ? GL_LINE : GL_FILL);
        break;
      case kRsShadeMode: glShadeModel(v == kShadeFlat ? GL_FLAT : GL_SMOOTH); break;
      case kRsZWriteEnable: glDepthMask(v ? GL_TRUE : GL_FALSE); break;
      case kRsSrcBlend:
      // OpenGL sets both factors in one call, so a change to either sends the pair.
      case kRsDestBlend: glBlendFunc(BlendFactor(rs_[kRsSrcBlend]), BlendFactor(rs_[kRsDestBlend])); break;
      case kRsCullMode:
        if (v == kCullNone) {
          glDisable(GL_CULL_FACE);
        } else {
          glEnable(GL_CULL_FACE);
          // Front faces are clockwise here, so culling clockwise triangles means culling the front
          // and culling the others means culling the back.
          glCullFace(v == kCullCw ? GL_FRONT : GL_BACK);
        }
        break;
      case kRsAlphaBlendEnable: v ? glEnable(GL_BLEND) : glDisable(GL_BLEND); break;
      case kRsFogEnable:
      case kRsFogTableMode:
      case kRsFogVertexMode: {
        // Fog needs the enable flag and at least one mode other than none. Which mode is chosen
        // makes no difference to the curve, as ApplyDefaults fixes it to linear.
        bool on = rs_[kRsFogEnable] && (rs_[kRsFogTableMode] != kFogNone || rs_[kRsFogVertexMode] != kFogNone);
        on ? glEnable(GL_FOG) : glDisable(GL_FOG);
        break;
      }
      case kRsFogColor: {
        float c[4];
        ColourFloats(v, c);
        glFogfv(GL_FOG_COLOR, c);
        break;
      }
      // The distance travels as the bit pattern of a float inside the 32-bit state value:
      // 0x3F800000 stands for 1.0.
      case kRsFogStart: glFogf(GL_FOG_START, BitsFloat(v)); break;
      case kRsFogEnd: glFogf(GL_FOG_END, BitsFloat(v)); break;
      case kRsLighting: v ? glEnable(GL_LIGHTING) : glDisable(GL_LIGHTING); break;
      case kRsAmbient: {
        float c[4];
        ColourFloats(v, c);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, c);
        break;
      }
      case kRsNormalizeNormals: v ? glEnable(GL_NORMALIZE) : glDisable(GL_NORMALIZE); break;
      default: break;
    }
  }

  // Translates the colour and alpha operations into the OpenGL combiner. An operation without a
  // case of its own is treated as a plain modulate.
  void ApplyCombine() {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    auto apply = [](uint32_t op, uint32_t a1, uint32_t a2, GLenum combine, GLenum src0, GLenum src1, GLenum scale) {
      GLint mode = GL_MODULATE;
      GLint s0 = ArgSource(a1), s1 = ArgSource(a2);
      GLfloat k = 1;
      switch (op) {
        case kTopDisable:
          mode = GL_REPLACE;
          // A disabled operation passes the primary colour through and ignores the texture.
          s0 = GL_PRIMARY_COLOR;
          break;
        case kTopSelectArg1: mode = GL_REPLACE; break;
        case kTopSelectArg2:
          mode = GL_REPLACE;
          // GL_REPLACE reads source 0 alone, so the second argument is moved there.
          s0 = s1;
          break;
        // The product is scaled and then clamped to 1: texture 0.5 times colour 0.8 gives 0.8 with
        // the factor 2, and 1 with the factor 4.
        case kTopModulate2x: k = 2; break;
        case kTopModulate4x: k = 4; break;
        default: break;
      }
      glTexEnvi(GL_TEXTURE_ENV, combine, mode);
      glTexEnvi(GL_TEXTURE_ENV, src0, s0);
      glTexEnvi(GL_TEXTURE_ENV, src1, s1);
      // Written on every call, also when it is 1, so the factor of an earlier operation does not
      // linger.
      glTexEnvf(GL_TEXTURE_ENV, scale, k);
    };
    apply(tss_[kTssColorOp], tss_[kTssColorArg1], tss_[kTssColorArg2], GL_COMBINE_RGB, GL_SOURCE0_RGB, GL_SOURCE1_RGB,
          GL_RGB_SCALE);
    apply(tss_[kTssAlphaOp], tss_[kTssAlphaArg1], tss_[kTssAlphaArg2], GL_COMBINE_ALPHA, GL_SOURCE0_ALPHA,
          GL_SOURCE1_ALPHA, GL_ALPHA_SCALE);
  }

  void ApplyTexGen() {
    // The upper 16 bits choose how coordinates are generated and the lower 16 are ignored. Any
    // mode other than the reflection turns generation off, and the vertex coordinates are used.
    bool reflect = (tss_[kTssTexCoordIndex] & 0xFFFF0000u) == kTciCameraSpaceReflection;
    // A cube map is looked up by a direction, so all three coordinates are generated from the
    // reflected view vector.
    for (GLenum c : {GL_S, GL_T, GL_R}) glTexGeni(c, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
    for (GLenum e : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R}) reflect ? glEnable(e) : glDisable(e);
  }

  // Works out the filters and wrap modes for the bound texture and writes those that differ from
  // what the texture already has.
  void ApplySampler() {
    if (!bound_) return;
    GlTexture* t = bound_;
    // Values up to kFilterPoint count as point filtering and anything above as linear.
    bool point = samp_[kSampMinFilter] <= kFilterPoint;
    GLint minF = point ? GL_NEAREST : GL_LINEAR;
    // Mip filtering only on textures that have their chain; others would sample black.
    if (t->Levels() > 1 && samp_[kSampMipFilter] != kFilterNone) {
      bool mipPoint = samp_[kSampMipFilter] == kFilterPoint;
      // The first part of each name is the filter within a level, the second the choice between
      // levels. Linear with a point mip filter gives GL_LINEAR_MIPMAP_NEAREST.
      minF = point ? (mipPoint ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_LINEAR)
                   : (mipPoint ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
    }
    GLint magF = samp_[kSampMagFilter] <= kFilterPoint ? GL_NEAREST : GL_LINEAR;
    auto wrap = [](uint32_t a) -> GLint {
      return a == kAddressMirror ? GL_MIRRORED_REPEAT : a == kAddressClamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    };
    GLint ws = wrap(samp_[kSampAddressU]), wt = wrap(samp_[kSampAddressV]);
    GLenum target = t->Target();
    if (t->minFilter != minF) glTexParameteri(target, GL_TEXTURE_MIN_FILTER, t->minFilter = minF);
    if (t->magFilter != magF) glTexParameteri(target, GL_TEXTURE_MAG_FILTER, t->magFilter = magF);
    if (t->wrapS != ws) glTexParameteri(target, GL_TEXTURE_WRAP_S, t->wrapS = ws);
    if (t->wrapT != wt) glTexParameteri(target, GL_TEXTURE_WRAP_T, t->wrapT = wt);
  }

  // Brings OpenGL up to date before a draw: light position, modelview, sampler, then the vertex
  // arrays described by fvf_.
  void Prepare(const void* vertices, uint32_t stride) {
    if (lightDirty_) {
      // OpenGL transforms a light position by the modelview matrix current at the call, so the
      // view must be loaded without the world or the light would turn with the object.
      glLoadMatrixf(&view_.m[0][0]);
      // The light's direction points away from it, while OpenGL wants the vector towards it, hence
      // the signs. The final 0 marks a directional light.
      float pos[4] = {-light_.direction.x, -light_.direction.y, -light_.direction.z, 0};
      glLightfv(GL_LIGHT0, GL_POSITION, pos);
      lightDirty_ = false;
      // The view alone is still loaded, so the full modelview has to follow even if neither matrix
      // changed.
      modelviewDirty_ = true;
    }
    if (modelviewDirty_) {
      Matrix mv;
      // Row vectors pass through the world first and the view second, which puts the world on the
      // left.
      MatrixMultiply(&mv, &world_, &view_);
      glLoadMatrixf(&mv.m[0][0]);
      modelviewDirty_ = false;
    }
    if (samplerDirty_) {
      ApplySampler();
      samplerDirty_ = false;
    }
    const auto* p = static_cast<const uint8_t*>(vertices);
    uint32_t off = 0;
    glVertexPointer(3, GL_FLOAT, static_cast<GLsizei>(stride), p);
    // Fields follow in the fixed order position, normal, diffuse, texture coordinates, and absent
    // ones take no room. With all present the offsets are 0, 12, 24 and 28; without a normal the
    // colour starts at 12.
    off += 12;
    bool normal = fvf_ & kFvfNormal, diffuse = fvf_ & kFvfDiffuse, tex = fvf_ & kFvfTex1;
    if (normal) {
      glNormalPointer(GL_FLOAT, static_cast<GLsizei>(stride), p + off);
      off += 12;
    }
    if (diffuse) {
      // GL_BGRA matches the byte order in which a little-endian machine stores a packed ARGB
      // value.
      glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(stride), p + off);
      off += 4;
    }
    if (tex) glTexCoordPointer(2, GL_FLOAT, static_cast<GLsizei>(stride), p + off);
    Client(GL_NORMAL_ARRAY, normal, normalArray_);
    Client(GL_COLOR_ARRAY, diffuse, colourArray_);
    Client(GL_TEXTURE_COORD_ARRAY, tex, texArray_);
    // Set again on each such draw, because drawing with a colour array leaves the current colour
    // undefined.
    if (!diffuse) glColor4f(1, 1, 1, 1);
    // Without vertex colours the lit colour comes from the material's diffuse colour.
    if (colourMaterial_ != diffuse) {
      colourMaterial_ = diffuse;
      if (diffuse) {
        glEnable(GL_COLOR_MATERIAL);
      } else {
        glDisable(GL_COLOR_MATERIAL);
        // Colour material has overwritten the diffuse colour with vertex colours, and SetMaterial
        // held back its own value meanwhile, so the stored one is written now.
        float c[4];
        Floats(material_.diffuse, c);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, c);
      }
    }
  }

  // Switches one client array, skipping the call when the cached flag already agrees.
  static void Client(GLenum array, bool on, bool& state) {
    if (on == state) return;
    state = on;
    on ? glEnableClientState(array) : glDisableClientState(array);
  }

  // The state of a new device, written out in full.
  void ApplyDefaults() {
    glViewport(0, 0, params_.backBufferWidth, params_.backBufferHeight);
    glFrontFace(GL_CW);
    glDepthFunc(GL_LEQUAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    // This flag and the array flags below have to agree with the OpenGL calls beside them, as
    // Prepare acts only on differences.
    colourMaterial_ = true;
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_FALSE);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    // Depth along the view decides the fog linearly between the start and end distances.
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glHint(GL_FOG_HINT, GL_NICEST);
    if (provoking_) provoking_(0x8E4D);  // first vertex, as flat shading expects
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    normalArray_ = colourArray_ = texArray_ = false;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    bound_ = nullptr;
    glMatrixMode(GL_MODELVIEW);

    // The arrays are filled directly and applied below. SetRenderState would skip values equal to
    // the old copy and could leave OpenGL out of step.
    rs_.fill(0);
    rs_[kRsZEnable] = params_.autoDepthStencil ? 1 : 0;
    rs_[kRsFillMode] = kFillSolid;
    rs_[kRsShadeMode] = kShadeGouraud;
    rs_[kRsZWriteEnable] = 1;
    rs_[kRsSrcBlend] = kBlendOne;
    rs_[kRsDestBlend] = kBlendZero;
    rs_[kRsCullMode] = kCullCcw;
    rs_[kRsLighting] = 1;
    // States that share a call are listed once: the source blend also sends the destination
    // factor, and the fog flag also covers both fog modes.
    for (uint32_t s :
         {kRsZEnable, kRsFillMode, kRsShadeMode, kRsZWriteEnable, kRsSrcBlend, kRsCullMode, kRsAlphaBlendEnable,
          kRsFogEnable, kRsFogColor, kRsFogStart, kRsFogEnd, kRsLighting, kRsAmbient, kRsNormalizeNormals})
      ApplyRenderState(s);
    tss_.fill(0);
    tss_[kTssColorOp] = kTopModulate;
    tss_[kTssColorArg1] = kTaTexture;
    tss_[kTssColorArg2] = kTaCurrent;
    tss_[kTssAlphaOp] = kTopSelectArg1;
    tss_[kTssAlphaArg1] = kTaTexture;
    tss_[kTssAlphaArg2] = kTaCurrent;
    ApplyCombine();
    ApplyTexGen();
    samp_.fill(0);
    samp_[kSampAddressU] = samp_[kSampAddressV] = kAddressWrap;
    samp_[kSampMagFilter] = samp_[kSampMinFilter] = kFilterPoint;
    samplerDirty_ = true;
    MatrixIdentity(&world_);
    MatrixIdentity(&view_);
    Matrix id;
    MatrixIdentity(&id);
    SetTransform(kTsProjection, id);
    glLoadIdentity();
    // Set after the matrices are reset, so the first draw rewrites the light position and the
    // modelview in that order.
    modelviewDirty_ = lightDirty_ = true;
    light_ = Light{};
    // Sends the default colours to OpenGL; the light itself stays off until LightEnable.
    SetLight(0, light_);
    glDisable(GL_LIGHT0);
    SetMaterial(Material{});
    fvf_ = 0;
  }

  SDL_GLContext context_;
  std::shared_ptr<bool> alive_;
  ProvokingVertexFn provoking_ = nullptr;
  std::array<uint32_t, kRsCount> rs_{};
  std::array<uint32_t, kTssCount> tss_{};
  std::array<uint32_t, kSampCount> samp_{};
  Matrix world_{}, view_{};
  Light light_{};
  Material material_{};
  GlTexture* bound_ = nullptr;
  uint32_t fvf_ = 0;
  bool modelviewDirty_ = true, lightDirty_ = true, samplerDirty_ = true;
  bool normalArray_ = false, colourArray_ = false, texArray_ = false, colourMaterial_ = true;
  // Counts presented frames from 1 and dates the text entries.
  uint32_t frame_ = 1;
  std::unordered_map<std::string, TextEntry> text_;
};

// Maps by bit depth and alpha, so 32-bit layouts with different channel orders share one format.
// Layouts not listed become kFmtUnknown, which the mode list leaves out.
uint32_t FormatOfSdl(uint32_t f) {
  switch (f) {
    case SDL_PIXELFORMAT_ARGB8888: return kFmtA8R8G8B8;
    case SDL_PIXELFORMAT_RGB888:
    case SDL_PIXELFORMAT_BGR888:
    case SDL_PIXELFORMAT_RGBX8888:
    case SDL_PIXELFORMAT_BGRX8888: return kFmtX8R8G8B8;
    case SDL_PIXELFORMAT_RGB565: return kFmtR5G6B5;
    case SDL_PIXELFORMAT_RGB555: return kFmtX1R5G5B5;
    case SDL_PIXELFORMAT_ARGB1555: return kFmtA1R5G5B5;
    case SDL_PIXELFORMAT_RGB24:
    case SDL_PIXELFORMAT_BGR24: return kFmtR8G8B8;
    default: return kFmtUnknown;
  }
}

// Lists the display modes of display 0 and creates devices. Both mode queries walk modes_, which
// does not change after construction, so counts and indices stay consistent.
class GlSystem : public GpuSystem {
 public:
  // The display's modes, once. Drivers without a mode list (the offscreen one lists a single
  // empty mode) still have the desktop's mode, which is added when it is missing.
  GlSystem() {
    int32_t count = SDL_GetNumDisplayModes(0);
    for (int32_t i = 0; i < count; ++i) {
      SDL_DisplayMode m{};
      // A mode that cannot be read or has no area is left out.
      if (SDL_GetDisplayMode(0, i, &m) != 0 || m.w <= 0 || m.h <= 0) continue;
      uint32_t f = FormatOfSdl(m.format);
      if (f != kFmtUnknown) modes_.push_back(DisplayMode{m.w, m.h, m.refresh_rate, f});
    }
    DisplayMode desk;
    if (GetDesktopMode(&desk) && desk.width > 0 && desk.height > 0 && desk.format != kFmtUnknown) {
      bool listed = false;
      // The refresh rate is not compared, so a listed mode of the same size and format is enough.
      for (const DisplayMode& m : modes_)
        listed = listed || (m.width == desk.width && m.height == desk.height && m.format == desk.format);
      if (!listed) modes_.push_back(desk);
    }
  }

  int32_t GetModeCount(uint32_t format) override {
    int32_t n = 0;
    for (const DisplayMode& m : modes_) n += m.format == format;
    return n;
  }

  bool GetMode(uint32_t format, int32_t index, DisplayMode* out) override {
    for (const DisplayMode& m : modes_) {
      if (m.format != format) continue;
      // The index counts matching modes only: index 2 passes two of them and returns the third. An
      // index past the last match falls through to false.
      if (index-- == 0) {
        *out = m;
        return true;
      }
    }
    return false;
  }

  // May succeed with kFmtUnknown as the format, so callers that need a known one check it as the
  // constructor does.
  bool GetDesktopMode(DisplayMode* out) override {
    SDL_DisplayMode m{};
    if (SDL_GetDesktopDisplayMode(0, &m) != 0) return false;
    *out = DisplayMode{m.w, m.h, m.refresh_rate, FormatOfSdl(m.format)};
    return true;
  }

  // The context asks for 24 depth bits and 8 stencil bits; 16 bits are a subset of that.
  bool CheckDepthStencilMatch(uint32_t, uint32_t depth) override {
    return depth == kFmtD16 || depth == kFmtD24S8 || depth == kFmtD24X8;
  }

  DeviceCaps GetDeviceCaps() override {
    DeviceCaps caps;
    caps.textureCaps = kCapsTextureCubeMap;
    caps.rasterCaps = kCapsRasterWFog;
    // The same limit as GlDevice::kMaxTexture, written out again; the two have to change together.
    caps.maxTextureWidth = caps.maxTextureHeight = 8192;
    return caps;
  }

  std::unique_ptr<GpuDevice> CreateDevice(const PresentParams& params, bool) override {
    Window* w = params.window;
    // A window carries one device at a time, and one that already has a context is refused.
    if (!w || !w->SdlWindow() || w->GlContext()) return nullptr;
    if (!params.windowed) w->SetFullscreen(true, params.backBufferWidth, params.backBufferHeight);
    SDL_GLContext ctx = SDL_GL_CreateContext(w->SdlWindow());
    if (!ctx) return nullptr;
    // The context must be current before the swap interval is set and before the GlDevice
    // constructor runs, which looks up functions and writes the default state.
    SDL_GL_MakeCurrent(w->SdlWindow(), ctx);
    // The default presentation interval waits for the vertical retrace.
    SDL_GL_SetSwapInterval(1);
    w->SetGlContext(ctx);
    return std::make_unique<GlDevice>(params, ctx);
  }

 private:
  std::vector<DisplayMode> modes_;
};

}  // namespace

std::unique_ptr<GpuSystem> CreateOpenGlSystem() {
  // Video has to be running first, because the GlSystem constructor asks SDL for the display
  // modes.
  if (!EnsureVideo()) return nullptr;
  return std::make_unique<GlSystem>();
}

}  // namespace platform
