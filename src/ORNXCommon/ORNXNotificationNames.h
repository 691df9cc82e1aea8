// Names of the notifications that cross subsystems. Each constant's text is its own name, so
// a name read in a log line is the constant to search for.
//
// Internal notifications go through ORNXNotifications (delivered on the main thread); the
// others are posted directly on NotificationCenter::defaultCenter() by their owners, on the
// posting thread (each owner's header says which).
#pragma once
#include <QString>

// Constants at namespace scope so code uses the names as they read everywhere else.

#define ORNX_NOTIFICATION_NAME(name) inline const QString name = QStringLiteral(#name)

// Internal, through ORNXNotifications.
ORNX_NOTIFICATION_NAME(ORNX_DEVICE_CHANGED);
ORNX_NOTIFICATION_NAME(ORNX_DEVICE_STATE_CHANGED);
ORNX_NOTIFICATION_NAME(ORNX_DEVICE_STATE_RENDERING_CONTROL_CHANGED);
ORNX_NOTIFICATION_NAME(ORNX_MEDIA_ITEM_PLAYBACK_STARTED);
ORNX_NOTIFICATION_NAME(ORNX_MEDIA_RENDERER_BUFFERING_CHANGED);
ORNX_NOTIFICATION_NAME(ORNX_SET_RENDERER_PLAYLIST);
ORNX_NOTIFICATION_NAME(ORNX_RENDERER_DEVICES_CHANGED);
ORNX_NOTIFICATION_NAME(ORNX_PROXY_CONNECTION_STARTED_NOTIFICATION);
ORNX_NOTIFICATION_NAME(ORNXDidStartNetworkActivityNotification);
ORNX_NOTIFICATION_NAME(ORNXDidStopNetworkActivityNotification);

// Posted directly on the default center.
ORNX_NOTIFICATION_NAME(ORNXCurrentDeviceChangedNotification);
ORNX_NOTIFICATION_NAME(ORNXDidStopPlayingContent);
ORNX_NOTIFICATION_NAME(ORNXLGTVNoDataRestartMirroring);
ORNX_NOTIFICATION_NAME(ORNXNetworkingWiFiIPAddressChangedNotification);
ORNX_NOTIFICATION_NAME(ORNXNetworkingWiFiAvailabilityChangedNotification);
ORNX_NOTIFICATION_NAME(ORNXLoggerLogSentNotification);
ORNX_NOTIFICATION_NAME(ORNXLoggerLogNotSentNotification);
ORNX_NOTIFICATION_NAME(RendererUnauthorizedDeviceNotification);
ORNX_NOTIFICATION_NAME(MirroringEngineErrorNotification);
ORNX_NOTIFICATION_NAME(ORNXWSMediaPlaybackProgressNotificationForDeviceAndMedia);
ORNX_NOTIFICATION_NAME(ORNXLGTVWSMediaPlaybackProgressNotificationForDeviceAndMedia);
ORNX_NOTIFICATION_NAME(ORNXRokuMediaPlaybackProgressNotificationForDeviceAndMedia);
ORNX_NOTIFICATION_NAME(ORNXChromecastRendererStateChangedNotificationForDeviceAndMedia);
ORNX_NOTIFICATION_NAME(ORNXChromecastRendererAvailabilityChangedNotificationForDeviceAndMedia);
ORNX_NOTIFICATION_NAME(ORNXChromecastRendererPlaybackFailureNotificationForDeviceAndMedia);

// Public notifications of the SDK, relayed to the host application.
ORNX_NOTIFICATION_NAME(OrvantideStatusChangedNotification);
ORNX_NOTIFICATION_NAME(OrvantideDidStartNetworkActivityNotification);
ORNX_NOTIFICATION_NAME(OrvantideDidStopNetworkActivityNotification);
ORNX_NOTIFICATION_NAME(OrvantideDidStopPlayingContent);
ORNX_NOTIFICATION_NAME(OrvantidePlaybackStarted);

#undef ORNX_NOTIFICATION_NAME
