/*
 * Marks exported symbols: dllexport on Windows, default visibility elsewhere.
 */
#ifndef TAVREL_FLUTTER_EXPORT_H_
#define TAVREL_FLUTTER_EXPORT_H_

#ifdef _WIN32
#define FLUTTER_EXPORT __declspec(dllexport)
#else
#define FLUTTER_EXPORT __attribute__((visibility("default")))
#endif

#endif
