/* What every test plug-in's InitPlugin writes into its record (its capabilities, version 1.0, the host
 * version 8.0 it needs and its texts), and the entries of a plug-in with nothing to close and no
 * extensions. */
#ifndef QV_TESTS_PLUGINRECORD_H
#define QV_TESTS_PLUGINRECORD_H

#include "sdk/qvplugin.h"

static void DescribeTestPlugin(plugininfo *info, uint32_t capabilities, const char *name,
                               const char *modulename, const char *description) {
    info->capabilities = capabilities;
    info->version = 1;
    info->revision = 0;
    info->hostversion = 8;
    info->hostrevision = 0;
    info->name = name;
    info->modulename = modulename;
    info->author = "Test author";
    info->description = description;
    info->copyright = "none";
}

/* ClosePlugin doing nothing and GetExtensions answering 0 for every capability. */
#define QV_TESTPLUGIN_PLAIN_ENTRIES                                                                        \
    __attribute__((visibility("default"))) void ClosePlugin(void) {}                                       \
    __attribute__((visibility("default"))) uint32_t GetExtensions(uint32_t capability, int32_t reserved) { \
        (void)capability;                                                                                  \
        (void)reserved;                                                                                    \
        return 0;                                                                                          \
    }

#endif
