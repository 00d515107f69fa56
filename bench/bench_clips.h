#pragma once
// The test clips of the benchmarks as ffmpeg filter graphs (lavfi), made at any picture size.
#include <sstream>
#include <string>

namespace quorlane::bench {

// A clip as a filter graph with placeholders: %S the picture size, %D twice that size (where the
// graph scales down), %X and %Y the seconds in which the pan crosses the picture sideways and down.
struct Clip {
  const char* name;
  const char* graph;
};

inline constexpr Clip kClips[] = {
    // Camera pan over soft detail with a little grain: close to filmed content. Square samples like
    // the others: the crop's rounding leaves an aspect a hair off, which a disc target would pillarbox.
    {"pan", "mandelbrot=size=%D:rate=25:start_scale=0.02:end_scale=0.02:maxiter=300,gblur=sigma=1.2,"
            "crop=w=iw*0.7:h=ih*0.7:x='(iw-ow)*t/%X':y='(ih-oh)*t/%Y',scale=%S,setsar=1,noise=alls=3:allf=t"},
    // A fractal zoom with strong grain: hard.
    {"fractal", "mandelbrot=size=%S:rate=25:start_scale=0.3:end_scale=0.001:maxiter=500,noise=alls=12:allf=t"},
    // A test card zooming in, with grain.
    {"testcard", "testsrc2=size=%D:rate=25,zoompan=z='1+0.004*on':d=1:s=%S:fps=25,noise=alls=12:allf=t"},
    // Moving colour gradients: flat areas, banding shows.
    {"gradient", "gradients=size=%S:rate=25:speed=0.02:nb_colors=3:seed=7"},
};

inline std::string replaced(std::string text, const std::string& key, const std::string& value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

// The clip's graph for width x height pictures; the pan crosses sideways in panSeconds, down in
// one and a half times that.
inline std::string clipGraph(const Clip& clip, int width, int height, double panSeconds) {
  const auto text = [](double value) {
    std::ostringstream out;
    out << value;
    return out.str();
  };
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string doubled = std::to_string(2 * width) + "x" + std::to_string(2 * height);
  std::string graph = replaced(replaced(clip.graph, "%S", size), "%D", doubled);
  return replaced(replaced(graph, "%X", text(panSeconds)), "%Y", text(panSeconds * 1.5));
}

}  // namespace quorlane::bench
