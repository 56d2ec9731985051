# The key colour (magenta) of the hidden brush must never show: counted in the pictures the applet saved
# after stepping and after seeking the same hiding effect, which must also be the same picture.
import sys

from PIL import Image

pictures = [Image.open(name).convert("RGB") for name in sys.argv[1:]]
for name, picture in zip(sys.argv[1:], pictures):
    magenta = sum(1 for pixel in picture.getdata() if pixel == (255, 0, 255))
    print(name, "magenta", magenta)
print("same", int(all(list(p.getdata()) == list(pictures[0].getdata()) for p in pictures)))
