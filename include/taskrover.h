/*
 * taskrover: scheduled downloads of a small Linux storage device.
 *
 * One C interface, usable from C99 and C++. Every function reports failure by
 * its return value alone: -1, a null pointer, or the zero record (all 2504
 * bytes zero). Every text the library hands back is allocated with malloc()
 * and released by the caller with free().
 *
 * The library keeps no threads and no locks. The only process-wide state is
 * the configuration folder path in sched_task_cfg_dir, found on first use.
 */
#ifndef TASKROVER_H
#define TASKROVER_H

/*
 * The library's version, the one place it is written: the build reads it
 * from here for the shared object's soname (libtaskrover.so.MAJOR), the
 * pkg-config file and the CMake package. A new MAJOR is an incompatible
 * interface; a new MINOR adds to it.
 */
#define TASKROVER_VERSION_MAJOR 1
#define TASKROVER_VERSION_MINOR 0
#define TASKROVER_VERSION_PATCH 0

#include <stdint.h>
#include <stdio.h>

#if defined(TASKROVER_BUILDING_LIBRARY) && defined(__GNUC__)
#define TASKROVER_API __attribute__((visibility("default")))
#else
#define TASKROVER_API
#endif

#if defined(__GNUC__)
#define TASKROVER_PRINTF(fmt_index, first_arg) \
    __attribute__((format(printf, fmt_index, first_arg)))
#define TASKROVER_SENTINEL __attribute__((sentinel))
#define TASKROVER_ALIGN8 __attribute__((aligned(8)))
#else
#define TASKROVER_PRINTF(fmt_index, first_arg)
#define TASKROVER_SENTINEL
#define TASKROVER_ALIGN8
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Records                                                                   */
/* ------------------------------------------------------------------------ */

/*
 * One download task. Its bytes are also the payload of the add and renew
 * commands read by the scheduler daemon, so the layout is fixed to the byte:
 * 2504 bytes, aligned to 8 on every ABI (i386 would align 64-bit integers to
 * 4 only), with every padding byte named. A text field of N bytes holds at
 * most N - 1 bytes of text and its NUL.
 */
typedef struct sched_task_cfg {
    char task_name[256];            /*    0 */
    int32_t sched_type;             /*  256 */
    int32_t status;                 /*  260: 5 removed, 6 stopped */
    int32_t dl_type;                /*  264: 0 file, 1 folder */
    int8_t incremental;             /*  268 */
    uint8_t pad_269[3];             /*  269 */
    int32_t recur_type;             /*  272 */
    int8_t recur_date;              /*  276 */
    uint8_t percent;                /*  277 */
    uint8_t pad_278[2];             /*  278 */
    int32_t speed;                  /*  280 */
    uint8_t pad_284[4];             /*  284 */
    int64_t size TASKROVER_ALIGN8;  /*  288 */
    uint64_t addat;                 /*  296: names the task file */
    char login_id[256];             /*  304: owner */
    char src[1024];                 /*  560 */
    char src_user[64];              /* 1584 */
    char src_passwd[64];            /* 1648 */
    char dst[256];                  /* 1712 */
    char dst_user[64];              /* 1968 */
    char dst_passwd[64];            /* 2032 */
    char execat[16];                /* 2096: the one text stored unchanged */
    char rename[256];               /* 2112 */
    char charset[64];               /* 2368 */
    char comment[64];               /* 2432 */
    struct sched_task_cfg *next;    /* 2496: task list link */
#if UINTPTR_MAX == 0xffffffffu
    uint8_t pad_2500[4];            /* 2500: 32-bit pointers only */
#endif
} TASKROVER_ALIGN8 sched_task_cfg;

/* A source test's verdict: result 0 reachable and of the kind asked for,
 * -1 not; size in bytes, -1 when not known. */
typedef struct test_result {
    int8_t result;
    int64_t size;
} test_result;

/* The parts of an SMB source //host/share[/path]. */
typedef struct smb_path_parts {
    char host[256];
    char share[256];
    char share_path[256];
} smb_path_parts;

/* ------------------------------------------------------------------------ */
/* Configuration folder                                                      */
/* ------------------------------------------------------------------------ */

/* The configuration folder path, ending with "/"; all zero until the first
 * call that needs it finds the first disk. A caller may set it beforehand. */
TASKROVER_API extern char sched_task_cfg_dir[256];

/* Writes the first existing "<root>[/]HD_<a..z><number>/" into buf.
 * 0 when one exists, -1 (buf empty) otherwise. */
TASKROVER_API int get_first_hdd_root(char *buf, int buf_size, const char *root,
                                     int number);
/* 0 when the configuration folder exists afterwards, -1 otherwise. */
TASKROVER_API int sched_create_config_folder(void);
/* Entries whose name contains ".xml"; 0 when the folder cannot be opened,
 * -1 when there is no disk. */
TASKROVER_API int get_xml_file_cnt(void);

/* ------------------------------------------------------------------------ */
/* Task files                                                                */
/* ------------------------------------------------------------------------ */

/* Writes "<sched_task_cfg_dir><addat as %020llu>.xml". 0 or -1. */
TASKROVER_API int sched_xml_create_task_cfg(sched_task_cfg task);
/* The task in the file at path, or the zero record. */
TASKROVER_API sched_task_cfg sched_xml_load_task_cfg(const char *path);
/* Two lowercase hex digits per byte; malloc()ed, null for null text. */
TASKROVER_API char *string_to_hexstring(const char *text);
/* The decoded text in a zero-filled malloc()ed buffer of L / 2 + 1 bytes. */
TASKROVER_API char *hexstring_to_string(const char *text);

/* ------------------------------------------------------------------------ */
/* Field access                                                              */
/* ------------------------------------------------------------------------ */

/* The text of the first child named element, decoded where it is hex-coded;
 * malloc()ed, or null. */
TASKROVER_API char *sched_xml_get_value(const char *path, const char *element);
/* path, then pairs of element and value texts, ended by a null element (a
 * null value also ends the list). 0 when written back, -1 otherwise. */
TASKROVER_API int sched_xml_update_value(const char *path, ...)
    TASKROVER_SENTINEL;

/* ------------------------------------------------------------------------ */
/* Listing and lookup                                                        */
/* ------------------------------------------------------------------------ */

/* The login's tasks of sched_type (status 5 left out), or every task when
 * sched_type is 2; released with sched_free_task_list. Null when empty. */
TASKROVER_API sched_task_cfg *sched_load_task_list(const char *login,
                                                   int sched_type);
/* Releases every node; returns null. */
TASKROVER_API sched_task_cfg *sched_free_task_list(sched_task_cfg *list);
/* 0 when name is free (or equals current_name), -1 when taken or no disk. */
TASKROVER_API int check_task_name(const char *name, const char *current_name);
/* The task for its owner, else the zero record; leaves the verdict 0 or -1
 * in the result file of login. */
TASKROVER_API sched_task_cfg sched_load_task(const char *login,
                                             const char *file_name);

/* ------------------------------------------------------------------------ */
/* Scheduler control                                                         */
/* ------------------------------------------------------------------------ */

/* Writes one framed message (code, length, payload) into the daemon's pipe
 * /tmp/taskrover/taskrov.fifo. 0 when all length + 8 bytes went in. */
TASKROVER_API int send_command(int code, const void *payload, int length);
TASKROVER_API int sched_add_task(const char *login, sched_task_cfg task);
TASKROVER_API int sched_renew_task(const char *login, sched_task_cfg task);
TASKROVER_API int sched_start_task(const char *login, const char *file_name);
TASKROVER_API int sched_stop_task(const char *login, const char *file_name);
TASKROVER_API int sched_remove_task(const char *login, const char *file_name);

/* ------------------------------------------------------------------------ */
/* Result files: /tmp/taskrover/sched_result_<id>                            */
/* ------------------------------------------------------------------------ */

TASKROVER_API int set_test_result(const char *id, test_result verdict);
TASKROVER_API int get_test_result(const char *id, test_result *verdict);
TASKROVER_API int set_cfg_result(const char *id, int value);
TASKROVER_API int get_cfg_result(const char *id);
TASKROVER_API int remove_result(const char *id);

/* ------------------------------------------------------------------------ */
/* Source tests                                                              */
/* ------------------------------------------------------------------------ */

TASKROVER_API test_result test_ftp_conn(const char *url, int dl_type,
                                        const char *user, const char *password,
                                        const char *charset);
TASKROVER_API test_result test_http_conn(const char *url, const char *user,
                                         const char *password);
TASKROVER_API test_result test_smb_conn(const char *id, const char *smb_path,
                                        int dl_type, const char *user,
                                        const char *password);
TASKROVER_API int parse_smb_path(const char *smb_path, smb_path_parts *parts);
TASKROVER_API char *get_ipstring_by_hostname(const char *host_name);
TASKROVER_API char *double_passwd_comma(const char *password);
/* Starts the test in a child process and returns 0 at once; the verdict
 * lands in the result file of id. -1 when nothing was started. */
TASKROVER_API int sched_test_download(const char *id, const char *source,
                                      int dl_type, const char *user,
                                      const char *password,
                                      const char *charset);

/* ------------------------------------------------------------------------ */
/* Utilities                                                                 */
/* ------------------------------------------------------------------------ */

TASKROVER_API char *url_string_encode(int keep_query, const char *text);
TASKROVER_API char *shell_string_encode(const char *text);
TASKROVER_API int to_hex(int value);
/* The next non-empty line without its separators (LF, CR, VT, BS); its
 * length, or -1 at the end of input. */
TASKROVER_API int fgetline(FILE *stream, char *buf, int buf_size);
/* Cuts trailing white space and control characters in place. */
TASKROVER_API int remove_0D_0A(char *text);
TASKROVER_API char *transcharset(const char *text, const char *from_charset,
                                 const char *to_charset);
/* "[src_file:src_line] " and the message, to standard error. Returns 0. */
TASKROVER_API int debug_printf(const char *src_file, int src_line,
                               const char *fmt, ...) TASKROVER_PRINTF(3, 4);
/* The same to stream, which it then closes; a null stream writes nothing. */
TASKROVER_API int debug_fprintf(FILE *stream, const char *src_file,
                                int src_line, const char *fmt, ...)
    TASKROVER_PRINTF(4, 5);

#ifdef __cplusplus
}
#endif

#endif /* TASKROVER_H */
