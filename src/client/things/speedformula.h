#pragma once

// The coefficients of the server's step-duration formula (game feature 36),
// sent with the login message; each is -1 until then.
struct SpeedFormula
{
    double a = -1;
    double b = -1;
    double c = -1;

    bool isSet() const { return a != -1 && b != -1 && c != -1; }
};

extern SpeedFormula g_speedFormula;
