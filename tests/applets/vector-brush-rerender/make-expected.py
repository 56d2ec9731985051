# The windows as they close, drawn with Pillow, every pixel red: the display showing BGPic 3 (the box
# scaled to 100 x 20); the window of BGPic 4 (the box at 50 x 10, with its alpha channel a shaped window),
# which the resize to 100 x 20 replaces, as that size's picture is opaque; and the new window, which must
# show the picture at its new size.
# Run: /usr/bin/python3 make-expected.py (writes expected-views/001.png to 003.png).
from PIL import Image

for name, size in (("001", (100, 20)), ("002", (50, 10)), ("003", (100, 20))):
    Image.new("RGB", size, (255, 0, 0)).save("expected-views/%s.png" % name)
