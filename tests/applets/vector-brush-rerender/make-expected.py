# The windows as they close, drawn with Pillow: the display's first, opaque window (60 x 30, black), which
# BGPic 3 replaces, since the box drawn again at 100 x 20 keeps its alpha channel and makes a shaped window;
# that window (every pixel red), replaced by the one of BGPic 4 (the box at 50 x 10); that one, replaced at
# the resize to 100 x 20; and the new window, which must show the picture at its new size.
# Run: /usr/bin/python3 make-expected.py (writes expected-views/001.png to 004.png).
from PIL import Image

Image.new("RGB", (60, 30), (0, 0, 0)).save("expected-views/001.png")
for name, size in (("002", (100, 20)), ("003", (50, 10)), ("004", (100, 20))):
    Image.new("RGB", size, (255, 0, 0)).save("expected-views/%s.png" % name)
