// The names the programs and zv3trace.dll call exports by, header-only and
// freestanding: an export's full name is the prefix followed by its tag
// (frame/exports.tbl), and the few exports a check or a tool picks out by
// what it does have their tags named here.
#pragma once

namespace names {

inline constexpr char prefix[] = "Vorbask_A07E3B6D_8_";

inline constexpr char tenfold[] = "II11111111";          // 10 x D0
inline constexpr char round_to_places[] = "II111iiIiI";  // round_to_places(D0, I2)
inline constexpr char natural_log[] = "1IIiI1ii11";      // natural_log(D0)
inline constexpr char caption[] = "1iiIII1i1I";          // the pause caption
inline constexpr char time_text[] = "iIIiiiI1i1";        // the time text of I0 seconds

}  // namespace names
