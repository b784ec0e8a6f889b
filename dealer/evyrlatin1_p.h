/*
    A QLatin1String of a string literal that every compiler makes at compile time: its size
    is the literal's, where QLatin1String(const char *) calls strlen, which clang does not
    take in a constant expression under Qt 5.
*/
#ifndef EVYRLATIN1_P_H
#define EVYRLATIN1_P_H

#include <QLatin1String>

template<int N>
constexpr QLatin1String evyrLatin1(const char (&text)[N])
{
    return QLatin1String(text, N - 1);
}

#endif // EVYRLATIN1_P_H
