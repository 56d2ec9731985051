# What the applet must save as out.png, computed with Pillow from the same files: pic.png inverted, mirrored
# left to right and doubled in size (each pixel four times), pasted into bg.png at (3, 4).
# Run: /usr/bin/python3 make-expected.py (writes expected-out.png).
from PIL import Image, ImageOps

brush = ImageOps.invert(Image.open("pic.png").convert("RGB")).transpose(Image.Transpose.FLIP_LEFT_RIGHT)
brush = brush.resize((brush.width * 2, brush.height * 2), Image.Resampling.NEAREST)
picture = Image.open("bg.png").convert("RGB")
picture.paste(brush, (3, 4))
picture.save("expected-out.png")
