// Names of the kit's log modules, one per g_VekLogModules index.
#include "LogMan.h"

// Gives each log module its name by position, so the order of the entries is the contract: "zip"
// is the fourth in the row marked 5-9 and therefore belongs to index 8. Inserting or removing a
// name in the middle shifts every later module to a wrong name. The declared size catches surplus
// names at compile time, but a missing one goes unnoticed and leaves a null pointer at the end, so
// names and VEK_LOG_MODULE_COUNT must change together.
const char* const g_VekModNames[VEK_LOG_MODULE_COUNT] = {
    "default",      "vantrel",      "kernelapi",  "kernel",     "engine",      // 0-4
    "api",          "filemanager",  "recordfile", "zip",        "threads",     // 5-9
    "memory",       "errors",       "text",       "encoding",   "folders",     // 10-14
    "timing",       "docmanager",   "workflow",   "converter",  "scanner",     // 15-19
    "imaging",      "recognition",  "layout",     "classifier", "dictionary",  // 20-24
    "spelling",     "settings",     "registry",   "crypt",      "enumtypes",   // 25-29
    "ocr",          "icr",          "omr",        "barcode",    "tables",      // 30-34
    "zones",        "fonts",        "language",   "training",   "voting",      // 35-39
    "preprocess",   "deskew",       "despeckle",  "binarize",   "rotation",    // 40-44
    "segmentation", "lines",        "words",      "characters", "export",      // 45-49
    "import",       "pdf",          "tiff",       "jpeg",       "png",         // 50-54
    "bmp",          "textexport",   "xmlexport",  "htmlexport", "rtfexport",   // 55-59
    "database",     "network",      "server",     "client",     "batch",       // 60-64
    "queue",        "jobs",         "licensing",  "ui",         "viewer",      // 65-69
    "editor",       "verification", "validation", "forms",      "templates",   // 70-74
    "fields",       "scripting",    "plugins",    "monitor",    "dumps",       // 75-79
    "graphics",     "statistics",   "twain",      "capture",    "host",        // 80-84
};
