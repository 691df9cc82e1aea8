// An error reported by the Cast client: a domain, a code and a description for people.
#pragma once
#include <QString>

struct OCCastError {
    QString domain;
    int code = 0;
    QString localizedDescription;
};
