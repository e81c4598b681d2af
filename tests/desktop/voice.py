"""What Debian's one Japanese voice, espeak-ng's ja, makes of a text: its
phonemes (espeak-ng -x) and how long it takes to say at the voice's default
rate. Where the voice has no reading for a character it says a placeholder
in English ("Chinese letter", "Japanese letter"), and a Latin word it
spells out letter by letter: both show in the phonemes as a stretch of
English, marked (en), the one with the word "letter" in it, the other with
two letters or more, each marked _: as a letter's name."""

import os
import re
import subprocess
import tempfile

ENGLISH = re.compile(r"\(en\)(.*?)(?:\(ja\)|$)", re.DOTALL)
LETTER_WORD = "l'et@"  # "letter", as in "Chinese letter"
SPELLED_LETTER = "_:"


def phonemes(text):
    return subprocess.run(["espeak-ng", "-v", "ja", "-x", "-q", text], capture_output=True, text=True,
                          check=True).stdout.strip()


def seconds(text):
    """How long the voice takes to say the text, from the sound it makes."""
    with tempfile.TemporaryDirectory() as directory:
        sound = os.path.join(directory, "said.wav")
        subprocess.run(["espeak-ng", "-v", "ja", "-w", sound, text], check=True)
        return float(subprocess.run(["soxi", "-D", sound], capture_output=True, text=True, check=True).stdout)


def faults(text):
    """What the voice does not say in words: a placeholder, each English
    stretch of its phonemes that spells a word out; with the phonemes."""
    said = phonemes(text)
    found = []
    if LETTER_WORD in said:
        found.append("a placeholder")
    for english in ENGLISH.findall(said):
        if english.count(SPELLED_LETTER) + 1 >= 2:
            found.append(f"spelled out: {english.strip()}")
    return found, said
