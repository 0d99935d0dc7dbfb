"""The extension module of the qor_host package under its top-level name: `import _qor_host`
gives the same module object as `qor_host._qor_host`."""
import sys

import qor_host

sys.modules[__name__] = qor_host._qor_host
