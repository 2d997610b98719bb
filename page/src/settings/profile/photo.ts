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

function decode(file: Blob): Promise<HTMLImageElement> {
  const url = URL.createObjectURL(file);
  return new Promise<HTMLImageElement>((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('the picture could not be decoded'));
    image.src = url;
  }).finally(() => URL.revokeObjectURL(url));
}

// Reads an image file into a data URL of at most 256×256, keeping its proportions.
export async function photoDataUrl(file: File): Promise<string> {
  if (!isImageFile(file)) throw new PhotoError(translate(NOT_AN_IMAGE));
  let image: HTMLImageElement;
  try {
    image = await decode(file);
  } catch (error) {
    console.error(`velmora: could not read a profile photo: ${String(error)}`);
    throw new PhotoError(translate(UNREADABLE_IMAGE));
  }
  const natural = { width: image.naturalWidth, height: image.naturalHeight };
  if (natural.width <= 0 || natural.height <= 0) throw new PhotoError(translate(UNREADABLE_IMAGE));
  const size = fitWithin(natural.width, natural.height);
  try {
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext('2d');
    if (!context) throw new Error('no 2d canvas');
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = 'high';
    context.drawImage(image, 0, 0, size.width, size.height);
    const type = photoType(file.type);
    const url = type === 'image/jpeg' ? canvas.toDataURL(type, 0.9) : canvas.toDataURL(type);
    if (!url.startsWith(`data:${type}`)) throw new Error(`the canvas gave no ${type}`);
    return url;
  } catch (error) {
    console.error(`velmora: could not scale a profile photo: ${String(error)}`);
    throw new PhotoError(translate(UNREADABLE_IMAGE));
  }
}
