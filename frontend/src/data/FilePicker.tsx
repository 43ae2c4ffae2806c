// A file chooser labelled in Japanese whatever the browser's own language; the native input stays
// underneath, so keyboard and drag-and-drop keep working.

interface Props {
  label: string;
  accept: string;
  file: File | null;
  testId: string;
  onChange: (file: File | null) => void;
}

export function FilePicker({ label, accept, file, testId, onChange }: Props) {
  return (
    <div className="field">
      <span className="label">{label}</span>
      <label className="file-picker">
        <input type="file" accept={accept} data-testid={testId} aria-label={label}
          onChange={(e) => onChange(e.target.files?.[0] ?? null)} />
        <span className="button secondary">ファイルを選択…</span>
        <span className="file-name">{file ? file.name : "選択されていません"}</span>
      </label>
    </div>
  );
}
