// A profile photo chosen from a file becomes a small data URL here, before anything is sent: the
// picture is drawn at most 256 pixels on its longer side, so a camera's 10 MB original never
// travels or lands in the mail cache.
import { tk, translate } from '../../core/locale';

export const PHOTO_MAX_SIDE = 256;

export const NOT_AN_IMAGE = tk('That file is not an image. Choose a JPEG, PNG or other picture.');
export const UNREADABLE_IMAGE = tk('Could not read that picture. Try another file.');

// A failure whose message is already the user's text.
export class PhotoError extends Error {}

export function fitWithin(width: number, height: number, max = PHOTO_MAX_SIDE): { width: number; height: number } {
  if (width <= max && height <= max) return { width, height };
  const scale = Math.min(max / width, max / height);
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

// Photographs stay JPEG; anything that may be transparent (PNG, GIF, WebP, SVG…) becomes PNG.
export function photoType(fileType: string): 'image/jpeg' | 'image/png' {
  return /^image\/(jpe?g|pjpeg)$/i.test(fileType) ? 'image/jpeg' : 'image/png';
}

export function isImageFile(file: Pick<File, 'type'>): boolean {
  return /^image\//i.test(file.type);
}

type Picture = { source: CanvasImageSource; width: number; height: number; close(): void };

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('the file could not be read'));
    reader.readAsDataURL(file);
  });
}

// Decoded straight from the file where the engine can (photographs); pictures it cannot decode that
// way (SVG) go through an image element fed a data URL, which every page policy allows.
async function decode(file: Blob): Promise<Picture> {
  if (typeof createImageBitmap === 'function') {
    try {
      const bitmap = await createImageBitmap(file);
      return { source: bitmap, width: bitmap.width, height: bitmap.height, close: () => bitmap.close() };
    } catch {
      // falls through to the image element
    }
  }
  const url = await readAsDataUrl(file);
  const image = await new Promise<HTMLImageElement>((resolve, reject) => {
    const element = new Image();
    element.onload = () => resolve(element);
    element.onerror = () => reject(new Error('the picture could not be decoded'));
    element.src = url;
  });
  return { source: image, width: image.naturalWidth, height: image.naturalHeight, close: () => undefined };
}

// Reads an image file into a data URL of at most 256×256, keeping its proportions.
export async function photoDataUrl(file: File): Promise<string> {
  if (!isImageFile(file)) throw new PhotoError(translate(NOT_AN_IMAGE));
  let picture: Picture;
  try {
    picture = await decode(file);
  } catch (error) {
    console.error(`velmora: could not read a profile photo: ${String(error)}`);
    throw new PhotoError(translate(UNREADABLE_IMAGE));
  }
  try {
    if (picture.width <= 0 || picture.height <= 0) throw new Error('the picture has no size');
    const size = fitWithin(picture.width, picture.height);
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext('2d');
    if (!context) throw new Error('no 2d canvas');
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = 'high';
    context.drawImage(picture.source, 0, 0, size.width, size.height);
    const type = photoType(file.type);
    const url = type === 'image/jpeg' ? canvas.toDataURL(type, 0.9) : canvas.toDataURL(type);
    if (!url.startsWith(`data:${type}`)) throw new Error(`the canvas gave no ${type}`);
    return url;
  } catch (error) {
    console.error(`velmora: could not scale a profile photo: ${String(error)}`);
    throw new PhotoError(translate(UNREADABLE_IMAGE));
  } finally {
    picture.close();
  }
}
