#pragma once
// The glyphs that the image tools' buttons show in place of icons (UTF-8), one per tool, so that
// a tool looks the same in the scan preview, the image toolbar, the check-out view and the
// file-name tool. Each is a character of the Japanese font the program installs (IPAGothic):
// a glyph only some other font has is drawn as an empty box where that font is missing.

namespace toolglyph {

inline constexpr const char* kScroll = "☞";      // drag the page
inline constexpr const char* kRectangle = "□";   // rectangular region
inline constexpr const char* kFreeForm = "◯";    // free-form region
inline constexpr const char* kTurnLeft = "⤴";    // 90 degrees counter-clockwise
inline constexpr const char* kTurnRight = "⤵";   // 90 degrees clockwise
inline constexpr const char* kTurn180 = "⇄";     // half turn
inline constexpr const char* kAutoDeskew = "∠";
inline constexpr const char* kManualDeskew = "⊿";  // by a drawn line or a typed angle
inline constexpr const char* kDespeckle = "∴";
inline constexpr const char* kHatch = "♯";
inline constexpr const char* kTextStamp = "A";
inline constexpr const char* kDetails = "≡";

}  // namespace toolglyph
