/*
 * Checks the rules that decide whether the page is drawn with hardware acceleration. They are
 * plain functions of strings and flags, so the tables need neither a display nor a graphics card.
 */
#include <gtest/gtest.h>

#include "platform/gtk/rendering_rule.h"

namespace platform::gtk::rendering {
namespace {

// The match ignores case and looks inside the name, as the virgl entry shows. "LLVM" alone is not
// enough: the radeonsi name contains it and is still hardware.
TEST(RenderingRule, SoftwareRenderersAreRecognised) {
  struct Case {
    const char* renderer;
    bool software;
  };
  for (const Case& c :
       {Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true}, Case{"softpipe", true},
        Case{"Mesa X11 Software Rasterizer", true}, Case{"SwiftShader Device (LLVM 10.0.0)", true},
        Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        Case{"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
        Case{"NVIDIA GeForce RTX 3060/PCIe/SSE2", false}, Case{"virgl (LLVMPIPE (LLVM 15.0.6))", true}}) {
    EXPECT_EQ(is_software_renderer(c.renderer), c.software) << c.renderer;
  }
}

// An override wins in both directions, even without a render node. Otherwise a missing node, a
// missing or empty renderer name, or a software renderer each give kNever.
TEST(RenderingRule, PolicyFollowsOverrideThenRenderNodeThenRenderer) {
  using A = Acceleration;
  struct Case {
    std::optional<A> forced;
    bool render_node;
    std::optional<std::string> renderer;
    A expected;
  };
  for (const Case& c : {Case{std::nullopt, false, std::nullopt, A::kNever},
                        Case{std::nullopt, false, "Mesa Intel(R) Arc", A::kNever},
                        Case{std::nullopt, true, std::nullopt, A::kNever},  // the probe failed
                        Case{std::nullopt, true, "", A::kNever},
                        Case{std::nullopt, true, "llvmpipe (LLVM 15.0.6, 256 bits)", A::kNever},
                        Case{std::nullopt, true, "Mesa Intel(R) Arc", A::kAlways},
                        Case{A::kAlways, false, std::nullopt, A::kAlways},
                        Case{A::kNever, true, "Mesa Intel(R) Arc", A::kNever}}) {
    EXPECT_EQ(choose(c.forced, c.render_node, c.renderer), c.expected) << c.renderer.value_or("(none)");
  }
  // Only the exact lower-case words count; anything else here, null included, yields no override.
  EXPECT_EQ(parse_override("always"), A::kAlways);
  EXPECT_EQ(parse_override("never"), A::kNever);
  EXPECT_EQ(parse_override("ALWAYS"), std::nullopt);
  EXPECT_EQ(parse_override(""), std::nullopt);
  EXPECT_EQ(parse_override(nullptr), std::nullopt);
}

}  // namespace
}  // namespace platform::gtk::rendering
