#pragma once
#include <QString>

class Context;

// Start and end of a driver's shift (ride-state records in ritstaten).
class Shifts {
public:
    explicit Shifts(Context& ctx) : ctx_(ctx) {}
    void AanvangDienst(const QString& card, const QString& imei, const QString& odometer);
    void EindeDienst(const QString& imei, const QString& odometer);

private:
    Context& ctx_;
};
