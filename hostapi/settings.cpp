/*
 * Packs a setting's variable arguments into one va_list, which the host's service takes for
 * reading and writing alike.
 */
#include "hostapi/settings.h"

#include <cstdarg>

#include "hostapi/host_calls.h"

int16_t AccessSetting(int16_t mode, const char *section, const char *key, const char *format, ...) {
    va_list values;
    va_start(values, format);
    int16_t status = Host52224(mode, section, key, format, values);
    va_end(values);
    return status;
}
