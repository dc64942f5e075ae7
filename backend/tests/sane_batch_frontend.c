/* sane_batch_frontend.c - a SANE frontend of the project's own for the
 * end-to-end tests, linked to SANE's library as scanimage is. It scans a
 * batch as scanimage --batch does and, unlike scanimage, answers the
 * backend's multifeed question: when sane_start returns the driver's
 * multifeed code, it sets the ask-mode status option to the answer it was
 * given and calls sane_start again. (C, as scanimage is: the code is no
 * value of SANE_Status, which C++ would not let the program hold.)
 *
 *   sane_batch_frontend DEVICE PREFIX ANSWER [NAME=VALUE | ?NAME=VALUE |
 *                                             <NAME | +FILE=LINE ...]
 *
 * Pages go to PREFIX-N.pnm (N from 1). ANSWER is 1 (keep the page, go on),
 * 2 (drop it, go on) or 3 (stop). Each NAME=VALUE sets an option before the
 * scan: a string option takes VALUE, a fixed-point one a decimal, a word or
 * boolean one an integer. ?NAME=VALUE is a set that may fail: the program
 * prints "set NAME: STATUS" and goes on; <NAME reads an option the same
 * way ("get NAME: STATUS"). +FILE=LINE writes LINE to FILE
 * (through a temporary file renamed into place) between two sets, for a
 * peer that takes commands from a file. The last line on standard output is
 * "pages P questions Q end STATUS" with the text of the status of the
 * sane_start that ended the batch. Exit status: 0 when the batch ran to
 * that start, 2 for a usage or option error, 1 for anything else. */
#include <sane/sane.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The driver's multifeed code, which the backend returns as its question. */
#define MULTIFEED_QUESTION (-3101)

/* Writes `line` to `path` through a temporary file renamed into place. */
static int write_line(const char *path, const char *line)
{
    char temporary[4096];
    if (snprintf(temporary, sizeof temporary, "%s.tmp", path) >= (int)sizeof temporary)
        return 0;
    FILE *f = fopen(temporary, "w");
    if (!f)
        return 0;
    const int written = fprintf(f, "%s\n", line) > 0;
    return fclose(f) == 0 && written && rename(temporary, path) == 0;
}

/* Reads option `name` (a word or a short string) and prints the status. */
static int get_option(SANE_Handle h, const char *name)
{
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor *d = sane_get_option_descriptor(h, i);
        if (!d)
            break;
        if (!d->name || strcmp(d->name, name) != 0 || d->size > 256)
            continue;
        char value[256] = {0};
        printf("get %s: %s\n", name, sane_strstatus(sane_control_option(h, i, SANE_ACTION_GET_VALUE, value, NULL)));
        return 1;
    }
    fprintf(stderr, "sane_batch_frontend: no option %s\n", name);
    return 0;
}

/* Sets option `name`; with `mayFail` a refusal is printed and is no error. */
static int set_option(SANE_Handle h, const char *name, const char *text, int mayFail)
{
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor *d = sane_get_option_descriptor(h, i);
        if (!d)
            break;
        if (!d->name || strcmp(d->name, name) != 0)
            continue;
        char value[256] = {0};
        if (d->type == SANE_TYPE_STRING) {
            if ((size_t)d->size > sizeof value)
                break;
            snprintf(value, sizeof value, "%s", text);
        } else {
            const SANE_Word word =
                d->type == SANE_TYPE_FIXED ? SANE_FIX(strtod(text, NULL)) : (SANE_Word)strtol(text, NULL, 10);
            memcpy(value, &word, sizeof word);
        }
        const SANE_Status st = sane_control_option(h, i, SANE_ACTION_SET_VALUE, value, NULL);
        if (mayFail) {
            printf("set %s: %s\n", name, sane_strstatus(st));
            return 1;
        }
        if (st != SANE_STATUS_GOOD) {
            fprintf(stderr, "sane_batch_frontend: %s=%s: %s\n", name, text, sane_strstatus(st));
            return 0;
        }
        return 1;
    }
    fprintf(stderr, "sane_batch_frontend: no option %s\n", name);
    return 0;
}

/* Reads the page sane_start delivered into a PNM file at `path`. */
static SANE_Status write_page(SANE_Handle h, const char *path)
{
    SANE_Parameters p;
    SANE_Status st = sane_get_parameters(h, &p);
    if (st != SANE_STATUS_GOOD)
        return st;
    FILE *f = fopen(path, "wb");
    if (!f)
        return SANE_STATUS_IO_ERROR;
    /* The height is known once the page is read: the header is written
     * last, over a placeholder of fixed width. */
    const char *magic = p.format == SANE_FRAME_RGB ? "P6" : p.depth == 1 ? "P4" : "P5";
    fprintf(f, "%s\n%10d %10d\n%s", magic, p.pixels_per_line, 0, p.depth == 1 ? "" : "255\n");
    SANE_Byte buffer[1 << 16];
    long bytes = 0;
    for (;;) {
        SANE_Int n = 0;
        st = sane_read(h, buffer, (SANE_Int)sizeof buffer, &n);
        if (st != SANE_STATUS_GOOD)
            break;
        if (fwrite(buffer, 1, (size_t)n, f) != (size_t)n)
            st = SANE_STATUS_IO_ERROR;
        bytes += n;
    }
    if (st == SANE_STATUS_EOF && p.bytes_per_line > 0) {
        /* SANE's one-bit frames have 1 for black, as PBM does. */
        rewind(f);
        fprintf(f, "%s\n%10d %10ld\n", magic, p.pixels_per_line, bytes / p.bytes_per_line);
        st = SANE_STATUS_GOOD;
    }
    if (fclose(f) != 0 && st == SANE_STATUS_GOOD)
        st = SANE_STATUS_IO_ERROR;
    return st;
}

int main(int argc, char **argv)
{
    if (argc < 4 || atoi(argv[3]) < 1 || atoi(argv[3]) > 3) {
        fprintf(stderr, "usage: sane_batch_frontend DEVICE PREFIX ANSWER(1-3) [NAME=VALUE...]\n");
        return 2;
    }
    const char *prefix = argv[2], *answer = argv[3];
    SANE_Int version = 0;
    if (sane_init(&version, NULL) != SANE_STATUS_GOOD)
        return 1;
    SANE_Handle h = NULL;
    SANE_Status st = sane_open(argv[1], &h);
    if (st != SANE_STATUS_GOOD) {
        fprintf(stderr, "sane_batch_frontend: open %s: %s\n", argv[1], sane_strstatus(st));
        sane_exit();
        return 1;
    }
    for (int i = 4; i < argc; ++i) {
        if (argv[i][0] == '<') {
            if (!get_option(h, argv[i] + 1)) {
                sane_close(h);
                sane_exit();
                return 2;
            }
            continue;
        }
        const char *arg = argv[i] + (argv[i][0] == '?' || argv[i][0] == '+');
        char name[4096];
        const char *eq = strchr(arg, '=');
        if (!eq || (size_t)(eq - arg) >= sizeof name) {
            fprintf(stderr, "sane_batch_frontend: not NAME=VALUE: %s\n", argv[i]);
            sane_close(h);
            sane_exit();
            return 2;
        }
        memcpy(name, arg, (size_t)(eq - arg));
        name[eq - arg] = '\0';
        const int ok = argv[i][0] == '+' ? write_line(name, eq + 1) : set_option(h, name, eq + 1, argv[i][0] == '?');
        if (!ok) {
            sane_close(h);
            sane_exit();
            return 2;
        }
    }
    int pages = 0, questions = 0, result = 0;
    for (;;) {
        st = sane_start(h);
        if ((int)st == MULTIFEED_QUESTION) {
            ++questions;
            printf("multifeed question %d before page %d: answer %s\n", questions, pages + 1, answer);
            if (!set_option(h, "stop-scanning-after-multifeed-ask-mode-status", answer, 0)) {
                result = 1;
                break;
            }
            continue;
        }
        if (st != SANE_STATUS_GOOD)
            break;
        char path[4096];
        snprintf(path, sizeof path, "%s-%d.pnm", prefix, pages + 1);
        const SANE_Status written = write_page(h, path);
        if (written != SANE_STATUS_GOOD) {
            fprintf(stderr, "sane_batch_frontend: page %d: %s\n", pages + 1, sane_strstatus(written));
            result = 1;
            break;
        }
        ++pages;
    }
    printf("pages %d questions %d end %s\n", pages, questions, sane_strstatus(st));
    sane_cancel(h);
    sane_close(h);
    sane_exit();
    return result;
}
