"""What the tests that drive the Linux window through the accessibility bus share (imported by
their Python parts, with this folder on sys.path)."""
import sys
import time

import pyatspi


def controls(timeout=20):
    """The window's upper and lower labels and its button, once they are on the bus."""
    end = time.time() + timeout
    while time.time() < end:
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is None or app.name != "manager-mode-switch":
                    continue
                labels = pyatspi.findAllDescendants(app, lambda a: a.getRole() == pyatspi.ROLE_LABEL)
                buttons = pyatspi.findAllDescendants(
                    app, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON)
                if len(labels) >= 2 and buttons:
                    return labels[0], labels[1], buttons[0]
            except Exception:
                pass  # an application that ended while it was listed
        time.sleep(0.1)
    sys.exit("FAIL: the window never appeared on the accessibility bus")


def text_of(accessible):
    """Its text, asked of the window's own event loop; the test fails if the window has gone."""
    try:
        return accessible.name
    except Exception as error:
        sys.exit(f"FAIL: the window went away ({error})")
