#!/usr/bin/python3
"""The inputs of a template generator, recorded when it runs and checked
cheaply afterwards, so that the test regenerates a table only when what
the generator reads has changed.

  template_inputs.py record ROOT RECORD GENERATOR OUTPUT
      Runs GENERATOR (a Python script under ROOT) to write OUTPUT, and
      writes RECORD: the SHA-256 of every file the run read (the
      generator's own modules, the font files it drew in, any data file),
      the versions of Python, Pillow, FreeType and numpy it drew and
      measured with, and the SHA-256 of OUTPUT. The vector extensions numpy
      dispatches to are not recorded: they differ from host to host and do
      not change the table (the same table, byte for byte, on hosts with
      and without AVX-512).
  template_inputs.py check ROOT RECORD COMMITTED
      Exit status 0 when every input in RECORD is as recorded and
      COMMITTED is the output recorded; 1, naming the first difference,
      otherwise (the generator must then run again).

Files under ROOT are recorded by their path below it, others (fonts) by
their full path. The modules of Python and its packages are covered by
their versions, not hashed one by one.
"""
import hashlib
import os
import runpy
import sys


def digest(path):
    h = hashlib.sha256()
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(1 << 20), b''):
            h.update(block)
    return h.hexdigest()


def versions():
    """The libraries a generator draws and measures with, as name-value
    pairs; a library the run did not load is left out."""
    found = [('python', '%d.%d.%d' % sys.version_info[:3])]
    if 'PIL' in sys.modules:
        import PIL
        from PIL import features
        found += [('pillow', PIL.__version__), ('freetype', features.version('freetype2') or 'none')]
    if 'numpy' in sys.modules:
        import numpy
        found += [('numpy', numpy.__version__)]
    return found


def shown(path, root):
    path = os.path.realpath(path)
    return os.path.relpath(path, root) if path.startswith(root + os.sep) else path


def record(root, record_path, generator, output):
    root = os.path.realpath(root)
    library_dirs = [os.path.realpath(p) for p in sys.path if p and 'python3' in p]
    read = set()

    def note(path):
        path = os.path.realpath(path)
        if os.path.isfile(path) and path != os.path.realpath(output) and \
                not any(path.startswith(d + os.sep) for d in library_dirs):
            read.add(path)

    def audit(event, args):
        if event == 'open' and isinstance(args[0], (str, bytes)) and (args[1] in (None, 'r', 'rb')):
            note(os.fsdecode(args[0]))

    sys.addaudithook(audit)
    # FreeType opens a font file by its name itself, out of the audit's
    # sight: the paths are taken where the generator hands them over.
    from PIL import ImageFont
    truetype = ImageFont.truetype

    def noted_truetype(font=None, *args, **kwargs):
        if isinstance(font, (str, bytes, os.PathLike)):
            note(os.fsdecode(font))
        return truetype(font, *args, **kwargs)

    ImageFont.truetype = noted_truetype
    generator = os.path.realpath(generator)
    note(generator)
    sys.path.insert(0, os.path.dirname(generator))
    sys.argv = [generator, output]
    runpy.run_path(generator, run_name='__main__')
    lines = ['# Written by %s record: the inputs of %s when it made its table.\n'
             % (shown(__file__, root), shown(generator, root)),
             'output %s\n' % digest(output)]
    lines += ['version %s %s\n' % pair for pair in versions()]
    lines += ['file %s %s\n' % (digest(p), shown(p, root)) for p in sorted(read, key=lambda p: shown(p, root))]
    with open(record_path, 'w', encoding='utf-8') as out:
        out.writelines(lines)


def check(root, record_path, committed):
    root = os.path.realpath(root)
    try:
        with open(record_path, encoding='utf-8') as f:
            entries = [line.split() for line in f if line.strip() and not line.startswith('#')]
    except OSError as e:
        return 'no record of the inputs (%s)' % e
    needs_pil = any(e[:2] in (['version', 'pillow'], ['version', 'freetype']) for e in entries)
    needs_numpy = any(e[:2] == ['version', 'numpy'] for e in entries)
    if needs_pil:
        import PIL.ImageFont  # noqa: F401 (its version is read below)
    if needs_numpy:
        import numpy  # noqa: F401
    now = dict(versions())
    for entry in entries:
        kind = entry[0]
        if kind == 'output':
            if not os.path.isfile(committed) or digest(committed) != entry[1]:
                return '%s is not the output recorded' % committed
        elif kind == 'version':
            if now.get(entry[1]) != entry[2]:
                return '%s is %s, recorded %s' % (entry[1], now.get(entry[1], 'missing'), entry[2])
        elif kind == 'file':
            path = entry[2] if os.path.isabs(entry[2]) else os.path.join(root, entry[2])
            if not os.path.isfile(path) or digest(path) != entry[1]:
                return '%s changed since the record' % entry[2]
        else:
            return 'unknown record line: %s' % ' '.join(entry)
    return None


def main():
    if len(sys.argv) == 6 and sys.argv[1] == 'record':
        record(*sys.argv[2:])
        return 0
    if len(sys.argv) == 5 and sys.argv[1] == 'check':
        difference = check(*sys.argv[2:])
        if difference is None:
            print('the inputs are those recorded, and the committed table is their output')
            return 0
        print(difference)
        return 1
    raise SystemExit(__doc__)


if __name__ == '__main__':
    sys.exit(main())
