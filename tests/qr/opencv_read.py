"""Reads QR codes with OpenCV's two detectors for the print-and-scan test.

Takes a file listing one image path a line; writes, per image and detector, a line
"path<TAB>detector<TAB>answer". For "wechat" the answer is the hex of the decoded text (empty
when nothing was read); Debian's OpenCV has the WeChat detector, used here without its network
models (its own finder search and decoder). Its plain QRCodeDetector is built without a decoder,
so for "opencv" the answer is "found" when it locates the code's finder patterns, which is
where that detector fails on shaped corners.
"""
import sys

import cv2

plain = cv2.QRCodeDetector()
wechat = cv2.wechat_qrcode_WeChatQRCode()
with open(sys.argv[1], encoding="utf-8") as listing:
    paths = [line.rstrip("\n") for line in listing if line.strip()]
for path in paths:
    img = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    located = False
    if img is not None:
        try:
            located, _ = plain.detect(img)
        except cv2.error:
            located = False
    print(f"{path}\topencv\t{'found' if located else ''}")
    found = ""
    if img is not None:
        texts, _ = wechat.detectAndDecode(img)
        found = texts[0] if texts else ""
    print(f"{path}\twechat\t{found.encode('utf-8').hex()}")
