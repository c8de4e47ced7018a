/* SPDX-License-Identifier: MIT */
/*
 * taskrover: scheduled downloads of a small Linux storage device.
 *
 * One C interface, usable from C99 and C++.
 *
 * Failures. Every function reports failure by its return value: -1, a null
 * pointer, or the zero record (all 2504 bytes zero). Where a comment says
 * "errno is set", errno tells the reason after a failure (for example
 * EWOULDBLOCK when the store lock was not granted in time, ENXIO when no
 * scheduler reads the pipe); elsewhere errno is left as the last system call
 * left it and means nothing.
 *
 * Memory. Every text the library hands back is allocated with malloc() and
 * released by the caller with free(); a task list is released with
 * sched_free_task_list(). The library keeps nothing the caller gave it.
 *
 * Threads. The library starts no threads. The only process-wide state is
 * the configuration folder path in sched_task_cfg_dir, found on first use;
 * set it (if at all) before other threads call in. Each function says
 * whether several threads may call it at once.
 *
 * Several processes, one store. The task files are guarded by one store
 * lock: a flock() on the configuration folder itself, opened O_RDONLY |
 * O_DIRECTORY. The library's calls take it themselves (shared to read,
 * exclusive to write) and wait for it about 3 seconds at most; other
 * programs that write task files take the same lock. Adding a task is
 * several calls (name check, count, write, send), and so is renaming one:
 * callers that add or rename tasks from several processes hold a lock of
 * their own around the name check, the choice of addat and the write (the
 * taskrover tool uses a flock on ".taskrover-add.lock" in the configuration
 * folder), or two tasks may get one name. The library also keeps two lock
 * files of its own in the folder (TASKROVER_WRITERS_WAITING_LOCK,
 * TASKROVER_READERS_WAITING_LOCK; mode 0600, made by the first writer that
 * has to wait): they only let its readers and writers take turns, no call
 * waits for them, and other programs need not take them but leave them in
 * place.
 *
 * What a killed writer leaves (a hidden ".taskrover-tmp-*" file, mode 0600,
 * most often holding the task's hex-coded passwords) is removed by the next
 * write into its folder, and by the next listing, name check or count that
 * saw it and can have the exclusive store lock without waiting. The calls
 * that read one file (sched_load_task, sched_xml_load_task_cfg,
 * sched_xml_get_value) never read the folder, so they do not see it and
 * leave it.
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
#define TASKROVER_VERSION_MINOR 1
#define TASKROVER_VERSION_PATCH 0

#include <stdint.h>
#include <stdio.h>

/*
 * The fixed names, codes and limits that the library, the scheduler daemon
 * and the programs around them share. Each is written here once; the
 * library itself uses these, so a program that uses them cannot disagree
 * with it.
 */

/* The scratch folder and what lives in it: the daemon's command pipe, the
 * result files ("<prefix><id>"), the reasons beside test verdicts (see
 * get_test_reason) and the SMB test's private folders, whose folder "share"
 * is the mount point. */
#define TASKROVER_SCRATCH_FOLDER "/tmp/taskrover"
#define TASKROVER_COMMAND_PIPE TASKROVER_SCRATCH_FOLDER "/taskrov.fifo"
#define TASKROVER_RESULT_PREFIX TASKROVER_SCRATCH_FOLDER "/sched_result_"
#define TASKROVER_REASON_PREFIX TASKROVER_SCRATCH_FOLDER "/sched_reason_"
#define TASKROVER_MOUNT_POINT_PREFIX TASKROVER_SCRATCH_FOLDER "/sched_test_mp_"

/* Two of the reasons get_test_reason gives, for programs that act on them:
 * the server did not answer in time, and a folder was asked for as a file. */
#define TASKROVER_REASON_TIME_OUT "time-out"
#define TASKROVER_REASON_IS_A_FOLDER "it is a folder, not a file"

/* The configuration folder: the first existing disk root
 * "<TASKROVER_DISK_ROOT>HD_<a..z><TASKROVER_DISK_NUMBER>/" (get_first_hdd_root),
 * then TASKROVER_CONFIG_SUBFOLDER. */
#define TASKROVER_DISK_ROOT "/mnt/"
#define TASKROVER_DISK_NUMBER 4
#define TASKROVER_CONFIG_SUBFOLDER ".systemfile/schedcfgs/"
/* The library's own lock files in the configuration folder (see "Several
 * processes, one store" above). */
#define TASKROVER_WRITERS_WAITING_LOCK ".taskrover-writers-waiting.lock"
#define TASKROVER_READERS_WAITING_LOCK ".taskrover-readers-waiting.lock"

/* The name of a task's file in the configuration folder, from its addat
 * (as unsigned long long): 20 digits and ".xml", 24 characters. */
#define TASKROVER_TASK_FILE_FORMAT "%020llu.xml"
#define TASKROVER_TASK_FILE_NAME_LENGTH 24

/* The longest task file path (folder and file name, without the NUL) that
 * start, stop and remove build and send, and that a listing opens. */
#define TASKROVER_MAX_TASK_PATH 511

/* An add is refused while the configuration folder holds more than this
 * many task files (see get_xml_file_cnt); with exactly this many it goes
 * ahead. The new task's own file, written before the add, is one of them:
 * a program that checks before it writes that file (as the taskrover tool
 * does) compares its count plus one. */
#define TASKROVER_MAX_TASKS 50

/* Task states that the library itself writes into a task file. */
#define TASKROVER_STATUS_REMOVED 5
#define TASKROVER_STATUS_STOPPED 6

/* The sched_type of a listing that asks for every task of every user. */
#define TASKROVER_LIST_EVERY_TASK 2

/* The commands of the scheduler pipe. A message is a header of the code and
 * the payload length (signed 32-bit each, native byte order), then the
 * payload: the whole task record for add and renew, the task file path for
 * remove, stop and start. 3 is never sent. */
#define TASKROVER_CMD_ADD 0
#define TASKROVER_CMD_RENEW 1
#define TASKROVER_CMD_REMOVE 2
#define TASKROVER_CMD_STOP 4
#define TASKROVER_CMD_START 5
#define TASKROVER_COMMAND_HEADER_SIZE 8

#if defined(TASKROVER_BUILDING_LIBRARY) && defined(__GNUC__)
#define TASKROVER_API __attribute__((visibility("default")))
#else
#define TASKROVER_API
#endif

#if defined(__GNUC__)
#define TASKROVER_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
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
/* clang-format off */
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
/* clang-format on */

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
 * call that needs it finds the first disk (the first existing /mnt/HD_a4/ to
 * /mnt/HD_z4/, then ".systemfile/schedcfgs/"). A caller may set it
 * beforehand to use another folder. Written once on first use, without a
 * lock: set it, or make one call that needs it, before other threads run. */
TASKROVER_API extern char sched_task_cfg_dir[256];

/* Writes the first existing "<root>[/]HD_<a..z><number>/" into buf, whose
 * size is buf_size. 0 when one exists; -1 (buf empty) when none does, when
 * buf is null or too small, or root is null. errno is not meaningful.
 * Thread-safe. */
TASKROVER_API int get_first_hdd_root(char *buf, int buf_size, const char *root, int number);
/* Creates the configuration folder when missing, one level only and with
 * mode 0700 (it holds passwords): a disk without .systemfile/ is not set up
 * for tasks. 0 when it exists afterwards; -1 when there is no disk or it
 * cannot be made (errno is set: ENOENT for a missing .systemfile/, EACCES,
 * EROFS, ENOSPC, ...). Thread-safe. */
TASKROVER_API int sched_create_config_folder(void);
/* The number of entries of the configuration folder whose name contains
 * ".xml", counted under the shared store lock; 0 when the folder does not
 * exist yet. -1 when there is no disk,
 * when the folder cannot be opened, or when the lock is not granted in time
 * (errno is set); never 0 for a failure, so that the 50-task limit of an
 * add cannot pass by mistake. Thread-safe. */
TASKROVER_API int get_xml_file_cnt(void);

/* ------------------------------------------------------------------------ */
/* Task files                                                                */
/* ------------------------------------------------------------------------ */

/* Writes the task file "<sched_task_cfg_dir><addat as %020llu>.xml", whole
 * or not at all (a temporary file renamed into place), under the exclusive
 * store lock; an existing file of that name is replaced. The passwords and
 * the other texts are stored hex-coded. This is the only call that creates
 * a task file: sched_add_task() writes none. 0, or -1 when there is no
 * disk, the folder is missing or not writable, or the lock is not granted
 * in time (errno is set). Thread-safe, as is every task-file call: the
 * library never runs libxml2's process-wide clean-up (only the application
 * may, at its exit) and prints none of libxml2's messages, and the caller's
 * libxml2 error handlers and save settings are as they were after each call. */
TASKROVER_API int sched_xml_create_task_cfg(sched_task_cfg task);
/* The task in the file at path (which need not be in the configuration
 * folder), or the zero record when it is missing, unreadable, above 64 KiB,
 * declares a DTD or is no task file. The file is read without the store
 * lock: writers replace task files whole, so it is the old or the new task.
 * The record holds the passwords: wipe it when done. Thread-safe. */
TASKROVER_API sched_task_cfg sched_xml_load_task_cfg(const char *path);
/* Two lowercase hex digits per byte of text; malloc()ed, null for a null
 * text or no memory. Thread-safe. */
TASKROVER_API char *string_to_hexstring(const char *text);
/* The bytes of pairs of hex digits (either case) in a zero-filled malloc()ed
 * buffer of L / 2 + 1 bytes, L the length of text; a trailing odd digit is
 * dropped, a pair that is no hex decodes as 0, so the decoded text ends at
 * the first such pair. Null for a null text or no memory. Thread-safe. */
TASKROVER_API char *hexstring_to_string(const char *text);

/* ------------------------------------------------------------------------ */
/* Field access                                                              */
/* ------------------------------------------------------------------------ */

/* The text of the first child element named element of the task file at
 * path, decoded where the element is hex-coded (the passwords among them);
 * malloc()ed. Null when the file or the element is missing or unreadable.
 * Read without the store lock, as sched_xml_load_task_cfg. Thread-safe. */
TASKROVER_API char *sched_xml_get_value(const char *path, const char *element);
/* path, then pairs of element and value texts, ended by a null element (a
 * null value also ends the list). Reads, changes and writes the file back
 * whole under the exclusive store lock, so no other writer's update is lost
 * in between. 0 when written back; -1 when the file cannot be read or
 * written, an element is unknown, or the lock is not granted in time (errno
 * is set). Thread-safe. */
TASKROVER_API int sched_xml_update_value(const char *path, ...) TASKROVER_SENTINEL;

/* ------------------------------------------------------------------------ */
/* Listing and lookup                                                        */
/* ------------------------------------------------------------------------ */

/* The login's tasks of sched_type, status 5 (removed) left out; with
 * sched_type 2 every task of every user and state. Read under the shared
 * store lock, so no task that stays in place is missed. An entry that cannot
 * be read as a task is a zero record in the list. Released with
 * sched_free_task_list; the records hold passwords. Null when there is no
 * task, and also on failure (no disk, a folder that cannot be read, the lock
 * not granted in time): errno is set then, and is 0 after an empty
 * listing only if the caller set it to 0 before. Thread-safe. */
TASKROVER_API sched_task_cfg *sched_load_task_list(const char *login, int sched_type);
/* Releases every node of list (null is fine); returns null. Thread-safe. */
TASKROVER_API sched_task_cfg *sched_free_task_list(sched_task_cfg *list);
/* 0 when no task file holds name as its task name (or name equals
 * current_name, the name the task being renamed has now); -1 when one does,
 * when there is no disk, when the folder exists but cannot be opened, or
 * when the lock is not granted in time (errno is set for the failures).
 * Removed tasks keep their names until their files are deleted. The answer
 * holds only while no other process adds a task: see "Several processes" at
 * the top. Thread-safe. */
TASKROVER_API int check_task_name(const char *name, const char *current_name);
/* The task in the file file_name of the configuration folder for its owner
 * login, else the zero record (missing, unreadable, another user's, or the
 * lock not granted in time). Leaves the verdict 0 (owner) or -1 in the
 * result file of login, which the caller reads with get_cfg_result(login)
 * and removes with remove_result(login). Thread-safe for different
 * logins (one login's verdict is one result file). */
TASKROVER_API sched_task_cfg sched_load_task(const char *login, const char *file_name);

/* ------------------------------------------------------------------------ */
/* Scheduler control                                                         */
/* ------------------------------------------------------------------------ */

/* Writes one framed message (code, length, payload) into the daemon's pipe
 * /tmp/taskrover/taskrov.fifo in a single write, all or nothing. Waits for
 * room about 10 seconds at most. 0 when all length + 8 bytes went in; -1
 * with nothing written otherwise, errno set: ENXIO no daemon has the pipe
 * open, EAGAIN the pipe stayed full, ENOENT no pipe, EPERM something other
 * than a FIFO of root's or the caller's stands at its path (never followed
 * as a link, never created) or /tmp/taskrover fails its check (see below),
 * EMSGSIZE length above PIPE_BUF - 8, EINVAL a negative length or a null
 * payload. Thread-safe (one message never mixes with another). */
TASKROVER_API int send_command(int code, const void *payload, int length);
/* Sends the add command (0) with the whole record. The task file must have
 * been written before with sched_xml_create_task_cfg(): this call writes
 * none. Refused (-1, nothing sent) when login differs from task.login_id or
 * the folder holds more than TASKROVER_MAX_TASKS (50) task files. When task.dl_type is 0 and
 * task.rename has no '.', the extension of the source's last path part is
 * appended to the rename the daemon receives (the caller's record stays as
 * it was). Otherwise what send_command() returns, errno included.
 * Thread-safe as send_command(). */
TASKROVER_API int sched_add_task(const char *login, sched_task_cfg task);
/* Sends the renew command (1) with the whole record, under the same rename
 * rule; refused when login differs from task.login_id. The task file is not
 * changed: update it first (sched_xml_update_value). As sched_add_task. */
TASKROVER_API int sched_renew_task(const char *login, sched_task_cfg task);
/* Sends the start command (5) with the task file's path, after checking
 * that login owns it; the file is not changed. -1 when the file is missing
 * or names no owner, is another user's, or the send fails (errno as for
 * send_command). A removed task (status 5) is not refused here; callers
 * that should not restart one check its status first. Thread-safe as
 * send_command(). */
TASKROVER_API int sched_start_task(const char *login, const char *file_name);
/* Writes status 6 (stopped) into the task file, then sends the stop
 * command (4) with its path whatever the write gave; otherwise as
 * sched_start_task. The result is the send's alone. 0 also when the status
 * could not be written (the store lock not granted in time, a full or
 * read-only disk, no inode or descriptor left): the scheduler was told to
 * stop, but the task file still says what it said before. -1 with ENXIO
 * when no scheduler reads the pipe, the status written all the same: the
 * file says stopped, and the scheduler was not told. A caller that must know
 * reads the status back (sched_xml_get_value), as the taskrover tool does. */
TASKROVER_API int sched_stop_task(const char *login, const char *file_name);
/* Writes status 5 (removed) into the task file, then sends the remove
 * command (2) whatever the write gave; the file stays (and keeps its name
 * and its place under the TASKROVER_MAX_TASKS limit) until the caller
 * deletes it. As for sched_stop_task, the result is the send's alone: 0 also
 * when the status could not be written (the scheduler was told to remove,
 * but the task file still says what it said before), -1 with ENXIO when no
 * scheduler reads the pipe although the file is marked removed (the
 * scheduler was not told). Otherwise as sched_start_task. */
TASKROVER_API int sched_remove_task(const char *login, const char *file_name);

/* ------------------------------------------------------------------------ */
/* Result files: /tmp/taskrover/sched_result_<id>                            */
/* ------------------------------------------------------------------------ */

/* The scheduler daemon makes /tmp/taskrover (and its pipe) at boot, before
 * any caller. The library uses it only while it is a real folder (not a
 * link) owned by root or the caller and writable by group or others only
 * with the sticky bit; otherwise it counts as missing, and no result file
 * is written, read or removed there, no pipe opened, no share mounted.
 * Where others may write into it, any of them may make a free name there
 * first: so a result file is only ever a regular file of the caller's own
 * (or, for the readers, root's) with no second name, and anything else at
 * the name (another user's file, a link, a folder) is no verdict for the
 * readers and is taken for the writers, which neither replace it nor write
 * through it. The name is free again once removed (remove_result, where
 * the caller may remove it: root may, others not in a sticky folder). */

/* Writes the verdict into the result file of id, whole or not at all; an
 * earlier reason of id (see get_test_reason) is removed first.
 * 0, or -1 when id is null or holds '/', or the file cannot be written
 * (errno is set; EEXIST: the name holds something that is not the caller's
 * own regular file; ENAMETOOLONG: "sched_result_<id>" is longer than the
 * file system takes, 255 characters). Thread-safe for different ids. */
TASKROVER_API int set_test_result(const char *id, test_result verdict);
/* Reads the test verdict of id into *verdict (which starts as -1, -1).
 * 0 when the file was there (an unreadable content leaves -1, -1); -1 when
 * there is none yet or verdict is null. Only a result file as described
 * above is read, at most its first 4 KiB (a larger file is read as what
 * those hold), and the call never blocks (a FIFO planted at the name is
 * no verdict). A number too large for its field reads as no number.
 * Thread-safe. */
TASKROVER_API int get_test_result(const char *id, test_result *verdict);
/* Writes a configuration verdict (a number) for id; as set_test_result. */
TASKROVER_API int set_cfg_result(const char *id, int value);
/* The configuration verdict of id, or -1 when there is none (so a stored
 * -1 and a missing file look alike). Read as get_test_result. Thread-safe. */
TASKROVER_API int get_cfg_result(const char *id);
/* Deletes the result file of id, and the reason beside it (see
 * get_test_reason). 0, or -1 when there was no result file or it cannot be
 * deleted. Thread-safe. */
TASKROVER_API int remove_result(const char *id);
/* Why the test of sched_test_download under id found its source not
 * reachable, as one line of printable ASCII; malloc()ed. Null when the test
 * left none: the source was reached, the reason is not known, the id names
 * no reason file, or memory ran out. The test leaves it in
 * TASKROVER_REASON_PREFIX<id> (mode 0600, where that name is no longer than
 * the file system takes), written before the verdict, so it is there once
 * get_test_result finds the verdict; remove_result removes it with the
 * verdict, and a verdict written with set_test_result has none. Read as
 * get_test_result reads: only a regular file of the caller's own or root's
 * with no second name, so no other user can plant a reason; any byte outside
 * printable ASCII comes as \xHH. A reason is one of:
 *   "HTTP <status>" (the status of the server's last reply), "connection
 *   refused", "login incorrect", "name not resolved", "time-out"
 *   (TASKROVER_REASON_TIME_OUT), "no route to host", "network unreachable",
 *   "no such file", "no such folder", "it is a folder, not a file"
 *   (TASKROVER_REASON_IS_A_FOLDER), "it is a file, not a folder", "it is a
 *   symbolic link, which is not followed", "it is neither a file nor a
 *   folder", "the path leads outside the share", "the source cannot be
 *   tested as written", "wget could not be run"; for an SMB mount "no
 *   such share (SMB mount: errno 2, ENOENT)", "login incorrect or access
 *   refused (SMB mount: errno 13, EACCES)" or
 *   "SMB mount refused: <description> (errno N, NAME)"; for a path that
 *   cannot be looked at "<description> (errno N, NAME)"; else the words of
 *   wget's last line that reported a failure, escaped and cut to 160
 *   characters. It never holds the password or the credentials of a URL.
 * Thread-safe. Since 1.1. */
TASKROVER_API char *get_test_reason(const char *id);

/* ------------------------------------------------------------------------ */
/* Source tests                                                              */
/* ------------------------------------------------------------------------ */

/* The tests below run in the calling process and block until they end.
 * Each returns the verdict -1, -1 for every failure (no reason is given
 * here; a test started with sched_test_download leaves one, see
 * get_test_reason);
 * errno is not meaningful. wget (1.13 or later) runs in a private folder
 * of the library's own (/tmp/taskrover-wget.XXXXXX, locked while the test
 * lives; the caller's next FTP or HTTP test removes those that killed tests
 * of the same user left), its working folder and HOME, reads no startup file
 * but the library's own (/etc/wgetrc, ~/.wgetrc and $WGETRC are not read;
 * proxies still come from the environment), and gets the user name and
 * password only for the URL's own host, through a netrc that is never a
 * named file: no file holding them remains if the test is killed. A caller's
 * signal handlers, with or without SA_RESTART, change no verdict, nor does
 * its SIGCHLD disposition (ignored, or SA_NOCLDWAIT), which the library
 * leaves alone: wget and nmblookup run under a watcher process of the
 * library's own, which no wait of the caller's (waitpid(-1, ...), wait())
 * sees or reaps. */

/* Tests an FTP file (dl_type 0: the URL does not end with '/') or folder
 * (1: it does) with wget --spider; size is the file's, or -1. A file counts
 * when the server's listing of its folder, as wget fetched it, names it as a
 * file or a link (a folder of that name is no file); its size is the
 * server's answer to SIZE or else the listing's (0 for an empty file, -1
 * for a link). charset, when not null, is the server's character set for
 * the URL. Needs wget on PATH. Thread-safe (the commands it runs share
 * nothing). */
TASKROVER_API test_result test_ftp_conn(const char *url, int dl_type, const char *user,
                                        const char *password, const char *charset);
/* Tests an HTTP(S) file with wget --spider; size is the length the server
 * reported, or -1 when it gave none (as for a folder listing it makes up).
 * HTTP sources are files only. Needs wget. Thread-safe. */
TASKROVER_API test_result test_http_conn(const char *url, const char *user, const char *password);
/* Mounts //host/share read-only (CIFS) for a moment on the folder "share"
 * inside /tmp/taskrover/sched_test_mp_<id>, a private folder of the test's
 * own (mode 0700, so that no other user can reach the share or swap what
 * lies beneath it), and looks at the path beneath the share only: a '..'
 * that climbs above the share or a symbolic link that leads out of it fails
 * as a missing target, and a final link is never followed (on kernels
 * without openat2 no link is followed at any step); leading slashes of the
 * path are the share's top. The private folder is made, or taken over when
 * an earlier test of the id left it and it is still the caller's own and
 * writable by no one else (a share mounted on it is detached first);
 * anything else at the name fails the test untouched. Unmounts are forced,
 * lazy and never through a link; both folders are removed again when
 * empty. Needs the privilege to mount (root), a kernel with CIFS, and
 * nmblookup for a host given by name. Thread-safe for different ids. */
TASKROVER_API test_result test_smb_conn(const char *id, const char *smb_path, int dl_type,
                                        const char *user, const char *password);
/* Splits "//host/share[/path]" into *parts (a final '/' of the path
 * dropped); a host given by name is replaced by its address when nmblookup
 * finds one. 0, or -1 when the text has no host or no share. Thread-safe. */
TASKROVER_API int parse_smb_path(const char *smb_path, smb_path_parts *parts);
/* The IPv4 address that nmblookup gives for host_name, malloc()ed; null
 * when none is found or nmblookup cannot run. Thread-safe. */
TASKROVER_API char *get_ipstring_by_hostname(const char *host_name);
/* password with every ',' doubled (the CIFS mount option form); malloc()ed,
 * null for a null password or no memory. Thread-safe. */
TASKROVER_API char *double_passwd_comma(const char *password);
/* Starts the test of source in a child process and returns 0 at once; the
 * child chooses by the first characters ("//" SMB, "http" HTTP, "ftp" FTP,
 * else a local path), writes why a source was not reached (get_test_reason)
 * and then the verdict into the result file of id, and ends. The caller
 * then:
 *   - reaps the child (waitpid, or SIGCHLD set to be ignored: the verdict
 *     does not depend on it), since the library keeps no handle of it;
 *   - polls get_test_result(id, ...) until it returns 0 (an old verdict
 *     under the same id counts until then: remove_result(id) first);
 *   - may read why with get_test_reason(id) for a verdict of -1;
 *   - removes the verdict (and its reason) with remove_result(id).
 * Tests that run at the same time use different ids. For an FTP source with
 * a charset, the URL is converted (iconv) before the child starts. The
 * child executes the library's test helper, installed with the library as
 * <libdir>/taskrover/taskrover-probe and found beside the library's own
 * file; until then it shares the caller's memory, as a child of posix_spawn
 * does (no page of the caller's is copied), and the calling thread waits
 * for that exec alone, not for the test. It takes none of the caller's
 * signal handlers (not even for a signal
 * arriving at the fork), ignored signals, signal mask, exit handlers, fork
 * handlers (pthread_atfork) or descriptors, and ends with status 0 unless a
 * signal ends it. Makes /tmp/taskrover when it is missing, never writable by
 * group or others whatever the umask. -1, with errno set, where no verdict
 * or only a wrong one could appear, and when nothing could be started; nothing
 * was started then:
 *   - EINVAL: id or source is null, or id holds '/';
 *   - ENOENT, ENOTDIR, EPERM: /tmp/taskrover cannot be made or fails its
 *     check; EACCES: the caller may not write it;
 *   - ENAMETOOLONG: "sched_result_<id>" (for an SMB source also
 *     "sched_test_mp_<id>") is longer than the file system takes (255);
 *   - EEXIST: that name holds something that is not the caller's own (see
 *     the result files above), so no verdict could replace it;
 *   - ENOENT, EACCES: the test helper is not there or may not be executed;
 *   - the request is too long to hand over, or the fork failed.
 * Another user may still take a free name between this call and the
 * verdict, in a folder open to all; the verdict then never appears.
 * Thread-safe: nothing runs in the child before the exec but system calls.
 */
TASKROVER_API int sched_test_download(const char *id, const char *source, int dl_type,
                                      const char *user, const char *password, const char *charset);

/* ------------------------------------------------------------------------ */
/* Utilities                                                                 */
/* ------------------------------------------------------------------------ */

/* text percent-encoded for a command line: letters, digits and "-._~:/[]"
 * pass, every other byte becomes %hh (lowercase). With keep_query 1, the
 * characters = ? & # after the last '/' are kept and each gets a backslash
 * in front (so "a/b?x=1" gives "a/b\?x\=1"). malloc()ed; null when text is
 * null or has no '/' at all. Letters and digits are the C library's classes
 * in the locale in force. Thread-safe. */
TASKROVER_API char *url_string_encode(int keep_query, const char *text);
/* text with a backslash before every printable ASCII character other than
 * letters, digits and "%+./:_", and before a tab, for a shell word;
 * malloc()ed, null for a null text or one with a line feed (which no
 * backslash can make safe). Thread-safe. */
TASKROVER_API char *shell_string_encode(const char *text);
/* The lowercase hex digit of the low four bits of value ('0' to '9', 'a' to
 * 'f'); the other bits are ignored. Thread-safe. */
TASKROVER_API int to_hex(int value);
/* The next non-empty line of stream without its separators (LF, CR, VT,
 * BS) into buf of buf_size bytes (a longer line comes in pieces); its
 * length, or -1 at the end of input, on a read error, or for a null stream
 * or buf, or buf_size below 2. A read interrupted by a signal is retried,
 * so a caller's signal handler never cuts a line short. Thread-safe for
 * different streams. */
TASKROVER_API int fgetline(FILE *stream, char *buf, int buf_size);
/* Cuts trailing white space and control characters of text in place;
 * returns the new length, or -1 for a null text. Thread-safe. */
TASKROVER_API int remove_0D_0A(char *text);
/* text converted from from_charset to to_charset with iconv; malloc()ed,
 * null when a character set is unknown, text cannot be converted, or an
 * argument is null. Thread-safe. */
TASKROVER_API char *transcharset(const char *text, const char *from_charset,
                                 const char *to_charset);
/* "[src_file:src_line] " and the message, to standard error. Returns 0.
 * Thread-safe as stdio is. */
TASKROVER_API int debug_printf(const char *src_file, int src_line, const char *fmt, ...)
    TASKROVER_PRINTF(3, 4);
/* The same to stream, which it then closes (the caller must not use or
 * close it again); a null stream writes nothing. Returns 0. */
TASKROVER_API int debug_fprintf(FILE *stream, const char *src_file, int src_line, const char *fmt,
                                ...) TASKROVER_PRINTF(4, 5);

#ifdef __cplusplus
}
#endif

#endif /* TASKROVER_H */
