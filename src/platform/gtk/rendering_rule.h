// Whether the web view composites with the GPU: only when a hardware renderer is there. With a
// software GL renderer (llvmpipe and its kind) accelerated compositing draws no faster and costs
// the web process about a hundred megabytes of layer memory. Free of GTK, so it is tested anywhere.
#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace platform::gtk::rendering {

enum class Acceleration { kAlways, kNever };

// "VELMORA_HARDWARE_ACCELERATION=always|never" overrides the choice (for comparisons and for
// drivers that misreport); anything else is ignored.
inline constexpr const char* kOverrideVariable = "VELMORA_HARDWARE_ACCELERATION";

// The program's own argument that makes it the GL probe's child (rendering.h).
inline constexpr const char* kProbeArgument = "--gl-renderer";

inline std::optional<Acceleration> parse_override(const char* value) {
  if (value == nullptr) return std::nullopt;
  std::string_view v(value);
  if (v == "always") return Acceleration::kAlways;
  if (v == "never") return Acceleration::kNever;
  return std::nullopt;
}

// The GL_RENDERER texts of Mesa's and the other common CPU rasterisers.
inline bool is_software_renderer(std::string_view renderer) {
  std::string lower;
  for (char c : renderer) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 6> kSoftware = {"llvmpipe", "softpipe", "software rasterizer",
                                                                "swr",      "lavapipe", "swiftshader"};
  return std::any_of(kSoftware.begin(), kSoftware.end(),
                     [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

// The policy from what is known: no render node means no GPU the process can use; otherwise the
// renderer a probe found decides, and an unknown one (the probe failed) counts as software.
inline Acceleration choose(std::optional<Acceleration> forced, bool has_render_node,
                           const std::optional<std::string>& renderer) {
  if (forced) return *forced;
  if (!has_render_node || !renderer || renderer->empty()) return Acceleration::kNever;
  return is_software_renderer(*renderer) ? Acceleration::kNever : Acceleration::kAlways;
}

}  // namespace platform::gtk::rendering
