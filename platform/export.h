#pragma once
// Symbol visibility: every library is built with hidden visibility; only what is
// marked here is exported. On Windows a DLL exports what is marked dllexport;
// the platform library's own classes are imported by everyone else, which
// VXP_BUILDING (defined while that library is compiled) tells apart.
#if defined(_WIN32)
#define VX_EXPORT extern "C" __declspec(dllexport)
#if defined(VXP_BUILDING)
#define VXP_API __declspec(dllexport)
#else
#define VXP_API __declspec(dllimport)
#endif
#else
#define VXP_API __attribute__((visibility("default")))
#define VX_EXPORT extern "C" __attribute__((visibility("default")))
#endif
