// The addresses of the maker's services that the application uses. Each is a setting of the
// standard user defaults, empty by default; an empty address hides or switches off its
// feature, so a default installation sends nothing off the machine.
#pragma once

namespace AppEndpoints {
// The maker's support page (the "Support" menu entry; hidden when empty).
inline constexpr const char* kSupportPageURL = "ORNXSupportPageURL";
// The FAQ page that the error alerts point to (the pointer is left out when empty).
inline constexpr const char* kFAQPageURL = "ORNXFAQPageURL";
// The tutorial video of the screen-sharing help.
inline constexpr const char* kTutorialVideoURL = "ORNXTutorialVideoURL";
// The bulletin list (https only).
inline constexpr const char* kBulletinURL = "ORNXBulletinURL";
// The analytics collector (https only) and the tracking identifier sent with each event.
inline constexpr const char* kAnalyticsURL = "ORNXAnalyticsURL";
inline constexpr const char* kAnalyticsTrackingID = "ORNXAnalyticsTrackingID";
// The install attribution: the public-address lookup, the tracking service and our id there.
inline constexpr const char* kAttributionAddressLookupURL = "ORNXAttributionAddressLookupURL";
inline constexpr const char* kAttributionTrackURL = "ORNXAttributionTrackURL";
inline constexpr const char* kAttributionAppID = "ORNXAttributionAppID";
// The image file (PNG, JPEG, SVG ...) of the QR code that leads to the phone app the
// phone-app panel recommends; the panel shows no code when empty.
inline constexpr const char* kMirrorIOSQRCodeImage = "ORNXMirrorIOSQRCodeImage";
}  // namespace AppEndpoints
