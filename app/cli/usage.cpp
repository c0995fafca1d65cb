/*
 * Keeps the usage text in one string literal, so the pointer stays valid for the whole run and
 * callers must neither free nor change what it points to.
 */
#include "cli/usage.h"

const char* usage_text() {
  return "\r\nUsage : TALVORE logfile [[/M] [/R]]\r\n"
         "/M - generates report file (log file is not processed.\r\n"
         "/R - sectors are sorted by region in the report.\r\n"
         "\r\nKeep in mind if using multiple databases, that only\r\n"
         "the first four characters of logname are used for\r\n"
         "files created by the programm.\r\n"
         "Files created:  XXXXback.log   (processed copy of log file.)\r\n"
         "                XXXX.inf   data retained by program.\r\n"
         "                XXXX.rep   ASCII report of sectors and prices.\r\n";
}
