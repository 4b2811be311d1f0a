// Records what a drop on the page delivers through the shell's drop bridge.
import { takeDroppedFiles } from '../../bridge/shell';

interface DropRecord {
  eventFiles: number;
  files: Array<{ name: string; type: string; lastModified: number; size: number; text: string }>;
  refused: string[];
  second: number;
}

const w = window as unknown as { drops: DropRecord[]; dropErrors: string[] };
w.drops = [];
w.dropErrors = [];
const zone = document.getElementById('zone')!;
zone.addEventListener('dragover', (e) => e.preventDefault());
zone.addEventListener('dragenter', (e) => e.preventDefault());
zone.addEventListener('drop', async (e) => {
  e.preventDefault();
  try {
    const { files, refused } = await takeDroppedFiles();
    const again = (await takeDroppedFiles()).files;
    w.drops.push({
      eventFiles: e.dataTransfer?.files.length ?? -1,
      files: await Promise.all(
        files.map(async (f) => ({ name: f.name, type: f.type, lastModified: f.lastModified, size: f.size, text: await f.text() })),
      ),
      refused,
      second: again.length,
    });
  } catch (err) {
    w.dropErrors.push(String(err));
  }
});
