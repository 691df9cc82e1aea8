// Raise (Show) and lower (Hide) the network-activity counter around one piece of network work.
#pragma once

class ORNXNetworkIndicator {
public:
    static void Show();
    static void Hide();
};
