// Version texts of capability lists: dot-separated numbers compared numerically, so "1.10"
// is greater than "1.9" and "2" equals "2.0".
#pragma once
#include <QString>
#include <optional>
#include <vector>

class ORNXVersionText {
public:
    using Components = std::vector<unsigned long long>;

    // The numbers of the text; std::nullopt when it is missing or not dot-separated digits.
    static std::optional<Components> parse(const std::optional<QString>& text);
    // <0, 0 or >0; missing trailing components count as 0.
    static int compare(const Components& a, const Components& b);
};
